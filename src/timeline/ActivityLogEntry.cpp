#include "timeline/ActivityLogEntry.h"

namespace quenlith {

namespace {

struct TypeNames {
    ActivityLogEntry::EntryType type;
    const char16_t* icon;
    const char16_t* name;
};

// The error icon is U+274C alone, without a variation selector.
constexpr TypeNames kTypeNames[] = {
    {ActivityLogEntry::EntryType::dataCapture, u"\U0001F4CD", u"dataCapture"},
    {ActivityLogEntry::EntryType::screenshot, u"\U0001F4F8", u"screenshot"},
    {ActivityLogEntry::EntryType::webData, u"\U0001F310", u"webData"},
    {ActivityLogEntry::EntryType::audio, u"\U0001F3A4", u"audio"},
    {ActivityLogEntry::EntryType::triggerCheck, u"\U0001F50D", u"triggerCheck"},
    {ActivityLogEntry::EntryType::agentActivity, u"\U0001F916", u"agentActivity"},
    {ActivityLogEntry::EntryType::aiThought, u"\U0001F9E0", u"aiThought"},
    {ActivityLogEntry::EntryType::error, u"\u274C", u"error"},
    {ActivityLogEntry::EntryType::memoryWrite, u"\U0001F4BE", u"memoryWrite"},
    {ActivityLogEntry::EntryType::memoryRecall, u"\U0001F9F2", u"memoryRecall"},
    {ActivityLogEntry::EntryType::contextBuild, u"\U0001F4CB", u"contextBuild"},
    {ActivityLogEntry::EntryType::toolResult, u"\U0001F527", u"toolResult"},
    {ActivityLogEntry::EntryType::chatEvent, u"\U0001F4AC", u"chatEvent"},
};

const TypeNames& namesOf(ActivityLogEntry::EntryType type)
{
    return kTypeNames[int(type)];
}

} // namespace

QList<ActivityLogEntry::EntryType> ActivityLogEntry::allEntryTypes()
{
    QList<EntryType> result;
    for (const TypeNames& names : kTypeNames) {
        result.append(names.type);
    }
    return result;
}

QString ActivityLogEntry::icon(EntryType type)
{
    return QString::fromUtf16(namesOf(type).icon);
}

QString ActivityLogEntry::rawName(EntryType type)
{
    return QString::fromUtf16(namesOf(type).name);
}

std::optional<ActivityLogEntry::EntryType> ActivityLogEntry::entryTypeFromRaw(QStringView raw)
{
    for (const TypeNames& names : kTypeNames) {
        if (raw == QStringView(names.icon)) {
            return names.type;
        }
    }
    return std::nullopt;
}

} // namespace quenlith
