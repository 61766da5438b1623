#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace quenlith {

// The address rules of the snapshot: address-bar values, whether an address belongs to the
// titled tab, and the document or local file an element names. Pure functions, any thread.
class AccessibilityAddressing {
public:
    struct DocumentLocation {
        std::optional<QString> documentURL;
        std::optional<QString> localFilePath;
        bool operator==(const DocumentLocation&) const = default;
    };

    // Trimmed; kept only when it names its scheme ("://") and has a host. A value without a
    // scheme gives nothing: the bar leaves both "http://" and "https://" out, so either guess
    // could be wrong.
    static std::optional<QString> normalizedAddressBarURL(const QString& value);

    // Whether `url` plausibly belongs to the tab titled `title`; only Chromium-family browsers
    // are tested.
    static bool urlMatchesWindowTitle(const QString& url, const QString& title, const QString& bundleId);

    // A URL value: a file address gives its standardized, link-resolved address and path; any
    // other address with a scheme gives the address alone.
    static std::optional<DocumentLocation> documentLocation(const QUrl& url);
    // A text value: an absolute path or file address, else an address with a scheme.
    static std::optional<DocumentLocation> documentLocation(const QString& text);

    // Standardized, link-resolved path of a "file://" address or an absolute path.
    static std::optional<QString> localFilePath(const QString& text);

    // Whether the text parses as an address with a non-empty host.
    static bool hasHost(const QString& text);
};

} // namespace quenlith
