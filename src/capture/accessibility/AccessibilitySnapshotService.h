#pragma once

#include "capture/accessibility/AccessibilityAddressing.h"
#include "capture/accessibility/WebContentExtracting.h"
#include "capture/sensing/AccessibilitySnapshot.h"
#include "platform/accessibility/AccessibilityReader.h"

#include <memory>

namespace quenlith {

// The one place that reads other applications' user interfaces: the focused window's snapshot
// for focus tracking and the page walk for web content capture. An actor: everything it reads
// runs on the accessibility reader's own thread, one job at a time, and the caller awaits it.
// It keeps no state between calls.
class AccessibilitySnapshotService final : public AccessibilitySnapshotServing, public WebContentExtracting {
public:
    static constexpr int addressBarMaxDepth = 7;

    explicit AccessibilitySnapshotService(std::shared_ptr<AccessibilityReader> reader);

    QCoro::Task<AccessibilitySnapshot> snapshot(qint32 processIdentifier, QString bundleId,
                                                SafariURLExtractor safariURLExtractor) override;
    QCoro::Task<std::optional<WebPageVisitObject>> extractWebContent(qint32 processIdentifier, QString url,
                                                                     QString title) override;

    // The script's answer when it is an address with a host.
    static QCoro::Task<std::optional<QString>> safariURL(SafariURLExtractor extractor);

    // Reader-thread helpers, public for the tests that drive them on that thread.
    std::optional<QString> browserWindowURL(const AccessibilityElement& window);
    std::optional<QString> findAddressBarURL(const AccessibilityElement& element, int depth);
    AccessibilityAddressing::DocumentLocation documentLocation(const AccessibilityElement& window,
                                                               const AccessibilityElement& focusedElement,
                                                               bool allowsURLAttribute);

    AccessibilityReader& reader() const { return *m_reader; }

private:
    struct Reading;
    Reading readSnapshot(qint32 processIdentifier, const QString& bundleId);
    std::optional<QString> pageDocumentURL(const AccessibilityElement& window);

    std::shared_ptr<AccessibilityReader> m_reader;
};

} // namespace quenlith
