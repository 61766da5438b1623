#include "core/SerialExecutor.h"

namespace quenlith {

SerialExecutor::SerialExecutor(const QString& name)
    : m_name(name), m_thread(new QThread), m_context(new QObject)
{
    m_thread->setObjectName(name);
    m_context->moveToThread(m_thread.get());
    m_thread->start();
}

SerialExecutor::~SerialExecutor()
{
    // Queued work runs before the quit request, which is queued behind it.
    QMetaObject::invokeMethod(m_context.get(), [thread = m_thread.get()] { thread->quit(); }, Qt::QueuedConnection);
    m_thread->wait();
    m_context.reset();
}

} // namespace quenlith
