/*
 * Reads and writes XML property lists as QVariant trees. Parser walks a QXmlStreamReader
 * recursively: document() expects a plist root holding exactly one value, and parseValue()
 * dispatches on the element name, recursing through dict and array children. Any unexpected
 * element or reader error makes the whole result nothing. writeValue() maps QVariant type ids back
 * to elements. load() keeps a process-wide, mutex-guarded cache keyed by path that reuses the
 * parsed result while the file's bytes stay the same.
 */
#include "core/PropertyList.h"

#include "core/IsoDate.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <map>
#include <mutex>

namespace quenlith {

namespace {

class Parser {
public:
    explicit Parser(const QByteArray& xml) : m_reader(xml) { }

    std::optional<QVariant> document()
    {
        // An empty <plist></plist> is rejected, because the second nextElement() meets the closing
        // tag and returns false.
        if (!nextElement() || m_reader.name() != u"plist") {
            return std::nullopt;
        }
        if (!nextElement()) {
            return std::nullopt;
        }
        auto value = parseValue();
        if (!value) {
            return std::nullopt;
        }
        // Only the closing </plist> may follow.
        while (!m_reader.atEnd()) {
            // Text, whitespace and end tags are skipped; any further start element makes the
            // document invalid.
            m_reader.readNext();
            if (m_reader.isStartElement()) {
                return std::nullopt;
            }
        }
        if (m_reader.hasError()) {
            return std::nullopt;
        }
        return value;
    }

private:
    // Moves to the next child start element and returns false at the enclosing end element, which
    // is how the dict and array loops stop. Each child handler leaves the reader on that child's
    // end tag, so the next call reaches the following sibling.
    bool nextElement()
    {
        while (!m_reader.atEnd()) {
            m_reader.readNext();
            if (m_reader.isStartElement()) {
                return true;
            }
            if (m_reader.isEndElement()) {
                return false;
            }
        }
        return false;
    }

    std::optional<QVariant> parseValue()
    {
        const QString tag = m_reader.name().toString();
        if (tag == u"dict") {
            QVariantMap map;
            while (nextElement()) {
                // Every dict entry must be a key element followed by its value; a value without a
                // key fails the whole document.
                if (m_reader.name() != u"key") {
                    return std::nullopt;
                }
                const QString key = m_reader.readElementText();
                if (m_reader.hasError() || !nextElement()) {
                    return std::nullopt;
                }
                auto value = parseValue();
                if (!value) {
                    return std::nullopt;
                }
                // A duplicated key replaces the earlier entry, so the last one wins.
                map.insert(key, *value);
            }
            return m_reader.hasError() ? std::nullopt : std::optional<QVariant>(map);
        }
        if (tag == u"array") {
            QVariantList list;
            while (nextElement()) {
                auto value = parseValue();
                if (!value) {
                    return std::nullopt;
                }
                list.append(*value);
            }
            return m_reader.hasError() ? std::nullopt : std::optional<QVariant>(list);
        }
        // The element text is consumed and ignored; only the tag decides the value.
        if (tag == u"true" || tag == u"false") {
            m_reader.readElementText();
            return QVariant(tag == u"true");
        }
        // readElementText raises a reader error when the element holds child elements, so a nested
        // element inside a scalar fails the document.
        const QString text = m_reader.readElementText();
        if (m_reader.hasError()) {
            return std::nullopt;
        }
        if (tag == u"string") {
            return QVariant(text);
        }
        if (tag == u"integer") {
            bool ok = false;
            // Surrounding whitespace is allowed: " 42 " gives 42, while "4.2" or "" fails the
            // document.
            const qint64 value = text.trimmed().toLongLong(&ok);
            return ok ? std::optional<QVariant>(QVariant(value)) : std::nullopt;
        }
        if (tag == u"real") {
            bool ok = false;
            const double value = text.trimmed().toDouble(&ok);
            return ok ? std::optional<QVariant>(QVariant(value)) : std::nullopt;
        }
        if (tag == u"date") {
            const auto date = IsoDate::parse(text.trimmed());
            return date ? std::optional<QVariant>(QVariant(*date)) : std::nullopt;
        }
        if (tag == u"data") {
            QString compact = text;
            // Line breaks and indentation inside the base64 text are removed before it is decoded.
            compact.remove(u' ').remove(u'\n').remove(u'\t').remove(u'\r');
            return QVariant(QByteArray::fromBase64(compact.toLatin1()));
        }
        // An unknown tag makes the value, and so the whole document, nothing.
        return std::nullopt;
    }

    QXmlStreamReader m_reader;
};

void writeValue(QXmlStreamWriter& writer, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        writer.writeStartElement(QStringLiteral("dict"));
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            // QVariantMap iterates in key order, so dictionary keys are written sorted.
            writer.writeTextElement(QStringLiteral("key"), it.key());
            writeValue(writer, it.value());
        }
        writer.writeEndElement();
        break;
    }
    case QMetaType::QVariantList:
    // A QStringList becomes a list of string variants, each written by the default branch as a
    // string element.
    case QMetaType::QStringList: {
        writer.writeStartElement(QStringLiteral("array"));
        for (const QVariant& element : value.toList()) {
            writeValue(writer, element);
        }
        writer.writeEndElement();
        break;
    }
    case QMetaType::Bool:
        writer.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        writer.writeTextElement(QStringLiteral("integer"), QString::number(value.toLongLong()));
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        // Seventeen significant digits keep a double exact when it is read back: 0.1 is written as
        // 0.10000000000000001.
        writer.writeTextElement(QStringLiteral("real"), QString::number(value.toDouble(), 'g', 17));
        break;
    case QMetaType::QDateTime:
        writer.writeTextElement(QStringLiteral("date"), IsoDate::format(value.toDateTime()));
        break;
    case QMetaType::QByteArray:
        writer.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    // Any other type is written as a string from its toString(); an empty QVariant gives an empty
    // string element.
    default:
        writer.writeTextElement(QStringLiteral("string"), value.toString());
        break;
    }
}

// The bytes last parsed for a path and their result, which is nothing when the file was malformed,
// so malformed files are cached as well.
struct CacheEntry {
    QByteArray bytes;
    std::optional<QVariant> value;
};

} // namespace

std::optional<QVariant> PropertyList::parse(const QByteArray& xml)
{
    return Parser(xml).document();
}

std::optional<QVariant> PropertyList::load(const QString& path)
{
    // Both statics live for the whole process, and no cache entry is ever removed.
    static std::mutex mutex;
    static std::map<QString, CacheEntry> cache;

    QFile file(path);
    // A missing path or a directory returns nothing and leaves the cache untouched.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Reading is cheap; parsing is what the cache saves. Comparing bytes (not times) keeps
    // the answer exact even when a file changes twice within one timestamp tick.
    const QByteArray bytes = file.readAll();
    std::lock_guard lock(mutex);
    auto& entry = cache[path];
    // A new entry has null bytes, so the first load of a path always parses. An empty file is
    // stored as a non-null empty array, so later empty reads compare equal and are not parsed
    // again.
    if (entry.bytes.isNull() || entry.bytes != bytes) {
        entry.bytes = bytes.isNull() ? QByteArray("") : bytes;
        entry.value = parse(bytes);
    }
    // The caller gets its own copy of the cached result.
    return entry.value;
}

// The root value is written whatever its type, wrapped in a plist element with version 1.0, after
// the XML declaration and DOCTYPE, and indented by auto-formatting.
QByteArray PropertyList::serialize(const QVariant& value)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeDTD(QStringLiteral(
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    writer.writeStartElement(QStringLiteral("plist"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeValue(writer, value);
    writer.writeEndElement();
    writer.writeEndDocument();
    return out;
}

} // namespace quenlith
