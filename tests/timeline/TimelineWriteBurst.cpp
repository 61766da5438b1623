// Records entries as fast as the store takes them, from several writers at once, and prints
// the id of every entry whose recording was acknowledged, until it is killed.
#include "app/base/AppEnvironmentContext.h"
#include "timeline/TimelineStore.h"

#include <QCoreApplication>

#include <unistd.h>

#include <vector>

using namespace quenlith;

namespace {

QCoro::Task<> writeForever(TimelineStore& store, int writer)
{
    for (int i = 0;; ++i) {
        TimelineEntryValues values;
        values.entryType = TimelineEntryType::screenshot;
        values.shortDescription = QStringLiteral("burst %1.%2").arg(writer).arg(i);
        values.rawContent = QString(2048, QChar(u'a' + writer));
        values.tags = {QStringLiteral("burst")};
        const auto id = co_await store.recordEntry(values);
        if (id) {
            const QByteArray line = id->toString(QUuid::WithoutBraces).toUtf8() + '\n';
            if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) < 0) {
                QCoreApplication::exit(3);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TimelineStore store(AppEnvironmentContext::current());
    if (!store.isInitialized()) {
        return 2;
    }
    std::vector<QCoro::Task<>> writers;
    for (int writer = 0; writer < 4; ++writer) {
        writers.push_back(writeForever(store, writer));
    }
    return app.exec();
}
