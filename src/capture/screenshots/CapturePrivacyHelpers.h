#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace quenlith {

// Small pure helpers that the capture paths share for their text and privacy tests.

// True when `needle` occurs in `haystack` (case-sensitive) with no letter or number right
// before or right after it. An empty needle never matches.
bool containsWholeWord(QStringView needle, QStringView haystack);

// First labels of excluded domains that are too common to look for as words ("apple", "shop"...).
const QSet<QString>& ambiguousDomainLabels();

// The summarizer's privacy labels to the categories of the privacy preferences. Labels
// without a row are ignored.
const QHash<QString, QString>& privacyCategoryMapping();

// Walks `labels` in order, maps each through privacyCategoryMapping() and returns the first
// category that `excludedCategories` holds; nothing when none does.
std::optional<QString> firstExcludedPrivacyCategory(const QStringList& labels,
                                                    const QSet<QString>& excludedCategories);

// Whether the focused thing is a picture: one of the paths (callers pass the local file path,
// the document address and the page address) has an image extension, or the window title
// names a file with one (".png" ...).
bool isImageContent(const std::optional<QString>& localFilePath, const std::optional<QString>& documentURL,
                    const std::optional<QString>& webURL, const std::optional<QString>& windowTitle);

} // namespace quenlith
