#include "capture/accessibility/AccessibilitySnapshotService.h"

#include "capture/accessibility/WebPageWalk.h"
#include "capture/sensing/BrowserBundleIds.h"
#include "core/DebugLog.h"

namespace quenlith {

namespace {

namespace role = accessibilityRole;

const QString kComponent = QStringLiteral("AccessibilitySnapshotService");
const QString kSafariBundleId = QStringLiteral("com.apple.Safari");
const QString kSafariScript = QStringLiteral("tell application \"Safari\" to get URL of current tab of front window");

std::optional<QString> absoluteAddress(const AccessibilityValue& value)
{
    if (const auto url = asAddress(value)) {
        return url->toString(QUrl::FullyEncoded);
    }
    return std::nullopt;
}

} // namespace

struct AccessibilitySnapshotService::Reading {
    AccessibilitySnapshot snapshot;
    bool isBrowser = false;
};

AccessibilitySnapshotService::AccessibilitySnapshotService(std::shared_ptr<AccessibilityReader> reader)
    : m_reader(std::move(reader))
{
}

QCoro::Task<AccessibilitySnapshot> AccessibilitySnapshotService::snapshot(qint32 processIdentifier, QString bundleId,
                                                                          SafariURLExtractor safariURLExtractor)
{
    QFuture<Reading> pending = m_reader->run([this, processIdentifier, bundleId] {
        return readSnapshot(processIdentifier, bundleId);
    });
    Reading reading = co_await pending;
    AccessibilitySnapshot& result = reading.snapshot;

    if (reading.isBrowser && !result.url && bundleId == kSafariBundleId && safariURLExtractor) {
        QCoro::Task<std::optional<QString>> script = safariURL(std::move(safariURLExtractor));
        result.url = co_await script;
    }

    if (result.url && result.windowTitle
        && !AccessibilityAddressing::urlMatchesWindowTitle(*result.url, *result.windowTitle, bundleId)) {
        debugLog(u"⚠️", kComponent, QStringLiteral("URL/tab mismatch detected - URL: %1, Title: %2").arg(*result.url, *result.windowTitle));
        result.url.reset();
    }
    co_return result;
}

AccessibilitySnapshotService::Reading AccessibilitySnapshotService::readSnapshot(qint32 processIdentifier, const QString& bundleId)
{
    Reading reading;
    reading.isBrowser = isBrowserBundleId(bundleId);
    const AccessibilityElement application = m_reader->application(processIdentifier);
    if (!application) {
        return reading;
    }
    const AccessibilityElement window = asElement(m_reader->attribute(application, AccessibilityAttribute::FocusedWindow));
    const AccessibilityElement focused = asElement(m_reader->attribute(application, AccessibilityAttribute::FocusedUIElement));
    AccessibilitySnapshot& snapshot = reading.snapshot;

    if (window) {
        snapshot.windowTitle = asText(m_reader->attribute(window, AccessibilityAttribute::Title));
    }
    if (focused) {
        snapshot.selectedText = asText(m_reader->attribute(focused, AccessibilityAttribute::SelectedText));
    }

    if (reading.isBrowser) {
        // The page document names its own address; everything after it is a fallback.
        if (window) {
            snapshot.url = pageDocumentURL(window);
        }
        if (!snapshot.url && focused) {
            snapshot.url = absoluteAddress(m_reader->attribute(focused, AccessibilityAttribute::URL));
        }
        if (!snapshot.url && window) {
            snapshot.url = browserWindowURL(window);
        }
        if (!snapshot.url && window && isChromiumBrowserBundleId(bundleId)) {
            if (const auto bar = findAddressBarURL(window, 0)) {
                snapshot.url = AccessibilityAddressing::normalizedAddressBarURL(*bar);
            }
        }
    }

    const auto location = documentLocation(window, focused, !reading.isBrowser);
    snapshot.documentURL = location.documentURL;
    snapshot.localFilePath = location.localFilePath;
    return reading;
}

std::optional<QString> AccessibilitySnapshotService::pageDocumentURL(const AccessibilityElement& window)
{
    const AccessibilityElement document = m_reader->findDocument(window);
    if (!document) {
        return std::nullopt;
    }
    return absoluteAddress(m_reader->attribute(document, AccessibilityAttribute::URL));
}

std::optional<QString> AccessibilitySnapshotService::browserWindowURL(const AccessibilityElement& window)
{
    if (auto url = absoluteAddress(m_reader->attribute(window, AccessibilityAttribute::URL))) {
        return url;
    }
    const auto document = asText(m_reader->attribute(window, AccessibilityAttribute::Document));
    if (document && AccessibilityAddressing::hasHost(*document)) {
        return document;
    }
    return std::nullopt;
}

std::optional<QString> AccessibilitySnapshotService::findAddressBarURL(const AccessibilityElement& element, int depth)
{
    if (depth > addressBarMaxDepth || !element) {
        return std::nullopt;
    }
    const auto role = asText(m_reader->attribute(element, AccessibilityAttribute::Role));
    if (role && (*role == role::webArea || *role == role::scrollArea)) {
        return std::nullopt;
    }
    if (role && (*role == role::textField || *role == role::comboBox)) {
        const auto value = asText(m_reader->attribute(element, AccessibilityAttribute::Value));
        if (value && (value->contains(u"://") || (value->contains(u'.') && !value->contains(u' ')))) {
            return value;
        }
    }
    const auto children = asElements(m_reader->attribute(element, AccessibilityAttribute::Children));
    if (!children) {
        return std::nullopt;
    }
    for (const AccessibilityElement& child : *children) {
        if (auto found = findAddressBarURL(child, depth + 1)) {
            return found;
        }
    }
    return std::nullopt;
}

AccessibilityAddressing::DocumentLocation AccessibilitySnapshotService::documentLocation(
    const AccessibilityElement& window, const AccessibilityElement& focusedElement, bool allowsURLAttribute)
{
    const auto fromValue = [](const AccessibilityValue& value) -> std::optional<AccessibilityAddressing::DocumentLocation> {
        if (const auto url = asAddress(value)) {
            return AccessibilityAddressing::documentLocation(*url);
        }
        if (const auto text = asText(value)) {
            return AccessibilityAddressing::documentLocation(*text);
        }
        return std::nullopt;
    };
    for (const AccessibilityElement& candidate : {window, focusedElement}) {
        if (!candidate) {
            continue;
        }
        auto location = fromValue(m_reader->attribute(candidate, AccessibilityAttribute::Document));
        if (location && location->documentURL) {
            return *location;
        }
        if (allowsURLAttribute) {
            location = fromValue(m_reader->attribute(candidate, AccessibilityAttribute::URL));
            if (location && location->documentURL) {
                return *location;
            }
        }
    }
    return {};
}

QCoro::Task<std::optional<QString>> AccessibilitySnapshotService::safariURL(SafariURLExtractor extractor)
{
    QCoro::Task<std::optional<QString>> running = extractor(kSafariScript);
    const std::optional<QString> answer = co_await running;
    if (answer && AccessibilityAddressing::hasHost(*answer)) {
        co_return answer;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<WebPageVisitObject>> AccessibilitySnapshotService::extractWebContent(qint32 processIdentifier,
                                                                                             QString url, QString title)
{
    QFuture<std::optional<WebPageVisitObject>> pending = m_reader->run([this, processIdentifier, url, title]() -> std::optional<WebPageVisitObject> {
        const AccessibilityElement application = m_reader->application(processIdentifier);
        if (!application) {
            return std::nullopt;
        }
        const AccessibilityElement window = asElement(m_reader->attribute(application, AccessibilityAttribute::FocusedWindow));
        if (!window) {
            return std::nullopt;
        }
        WebPageWalk walk(*m_reader);
        // The page document first: it lies deeper than the web-area search looks.
        AccessibilityElement start = m_reader->findDocument(window);
        if (!start) {
            start = walk.findWebArea(window, 0, WebPageWalk::webAreaMaxDepth);
        }
        if (!start) {
            start = window;
        }
        return walk.extractWebContent(start, url, title);
    });
    co_return co_await pending;
}

} // namespace quenlith
