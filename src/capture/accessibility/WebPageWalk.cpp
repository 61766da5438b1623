#include "capture/accessibility/WebPageWalk.h"

#include "core/Characters.h"
#include "core/DebugLog.h"

#include <QDateTime>
#include <QUuid>

namespace quenlith {

namespace {

namespace role = accessibilityRole;

const QString kComponent = QStringLiteral("AccessibilitySnapshotService");

const QStringList& navigationWords()
{
    static const QStringList words {QStringLiteral("nav"), QStringLiteral("menu"), QStringLiteral("footer"),
        QStringLiteral("sidebar"), QStringLiteral("header"), QStringLiteral("skip"), QStringLiteral("breadcrumb")};
    return words;
}

const QStringList& sensitiveFieldTypes()
{
    static const QStringList types {QStringLiteral("password"), QStringLiteral("email"), QStringLiteral("credit_card"),
        QStringLiteral("telephone")};
    return types;
}

// Labels of fields whose value is never copied into the page text.
const QStringList& sensitiveLabelWords()
{
    static const QStringList words {QStringLiteral("password"), QStringLiteral("passcode"), QStringLiteral("email"),
        QStringLiteral("e-mail"), QStringLiteral("phone"), QStringLiteral("card"), QStringLiteral("credit"),
        QStringLiteral("cvv"), QStringLiteral("ccv"), QStringLiteral("iban")};
    return words;
}

bool containsAny(const QString& text, const QStringList& words)
{
    for (const QString& word : words) {
        if (text.contains(word)) {
            return true;
        }
    }
    return false;
}

constexpr qsizetype kParagraphStop = 15;
constexpr qsizetype kLinkStop = 30;
constexpr qsizetype kButtonStop = 15;
constexpr qsizetype kMediaStop = 20;
constexpr qsizetype kMinimumParagraphLength = 11;

} // namespace

std::optional<QString> WebPageWalk::text(const AccessibilityElement& element, AccessibilityAttribute attribute)
{
    return asText(m_reader.attribute(element, attribute));
}

std::optional<QString> WebPageWalk::roleOf(const AccessibilityElement& element)
{
    return text(element, AccessibilityAttribute::Role);
}

AccessibilityElements WebPageWalk::childrenOf(const AccessibilityElement& element)
{
    if (auto visible = asElements(m_reader.attribute(element, AccessibilityAttribute::VisibleChildren))) {
        return *visible;
    }
    return asElements(m_reader.attribute(element, AccessibilityAttribute::Children)).value_or(AccessibilityElements {});
}

std::optional<WebPageVisitObject> WebPageWalk::extractWebContent(const AccessibilityElement& start, const QString& url,
                                                                const QString& title)
{
    if (isDebugLoggingEnabled()) {
        debugLog(u"🌐", kComponent, QStringLiteral("Starting web extraction"));
        debugLog(QStringLiteral("   Start element role: ") + roleOf(start).value_or(QStringLiteral("nil")));
        const auto children = asElements(m_reader.attribute(start, AccessibilityAttribute::Children));
        debugLog(QStringLiteral("   Start element children: ") + QString::number(children ? children->size() : 0));
    }

    QStringList paragraphs;
    QMap<QString, QStringList> headings;
    collectText(start, 0, textMaxDepth, paragraphs, headings);
    WebTextContent textContent(paragraphs, headings);
    WebInteractiveElements interactive = collectInteractiveElements(start);
    QList<WebMediaReference> media;
    collectMedia(start, 0, mediaMaxDepth, media);

    debugLog(u"🌐", kComponent, QStringLiteral("Extracted %1 paragraphs, %2 links")
        .arg(textContent.mainBodyParagraphs.size()).arg(interactive.links.size()));

    if (textContent.mainBodyParagraphs.isEmpty() && textContent.headingsHierarchy.isEmpty() && interactive.links.isEmpty()) {
        debugLog(u"⚠️", kComponent, QStringLiteral("Web content extraction yielded no content for ") + url);
        return std::nullopt;
    }

    WebPageVisitObject visit;
    visit.id = QUuid::createUuid();
    visit.timestamp = QDateTime::currentDateTime();
    visit.url = url;
    visit.title = title;
    visit.domain = WebPageVisitObject::domainOf(url);
    visit.contentHash = WebPageVisitObject::contentHashOf(textContent.mainBodyParagraphs);
    visit.textContent = std::move(textContent);
    visit.interactiveElements = std::move(interactive);
    visit.mediaReferences = std::move(media);
    return visit;
}

AccessibilityElement WebPageWalk::findWebArea(const AccessibilityElement& element, int depth, int maxDepth)
{
    if (depth > maxDepth || !element) {
        return {};
    }
    const auto role = roleOf(element);
    if (role && (*role == role::webArea || role->contains(u"WebArea") || *role == role::scrollArea)) {
        return element;
    }
    const auto children = asElements(m_reader.attribute(element, AccessibilityAttribute::Children));
    if (!children) {
        return {};
    }
    for (const AccessibilityElement& child : *children) {
        if (AccessibilityElement found = findWebArea(child, depth + 1, maxDepth)) {
            return found;
        }
    }
    return {};
}

void WebPageWalk::collectText(const AccessibilityElement& element, int depth, int maxDepth, QStringList& paragraphs,
                              QMap<QString, QStringList>& headings)
{
    if (depth >= maxDepth) {
        if (depth == maxDepth) {
            debugLog(u"⚠️", kComponent, QStringLiteral("Reached maxDepth %1 in text traversal").arg(maxDepth));
        }
        return;
    }
    const auto role = roleOf(element);
    if (depth <= 2 && isDebugLoggingEnabled()) {
        const auto children = asElements(m_reader.attribute(element, AccessibilityAttribute::Children));
        debugLog(u"🔍", kComponent, QStringLiteral("Text traversal depth %1 - role: %2, children: %3")
            .arg(depth).arg(role.value_or(QStringLiteral("nil"))).arg(children ? children->size() : 0));
    }

    if (role && (*role == role::staticText || (*role == role::textField && !isSensitiveField(element)))) {
        const auto value = text(element, AccessibilityAttribute::Value);
        if (value && !value->trimmed().isEmpty() && Characters::count(*value) >= kMinimumParagraphLength) {
            paragraphs.append(*value);
            debugLog(u"✅", kComponent, QStringLiteral("Found text (%1 chars): %2...")
                .arg(Characters::count(*value)).arg(Characters::prefix(*value, 50)));
        }
    }
    if (role && (*role == role::heading || role->contains(u"Heading"))) {
        auto headingText = text(element, AccessibilityAttribute::Value);
        if (!headingText) {
            headingText = text(element, AccessibilityAttribute::Title);
        }
        if (headingText) {
            const QString key = u'h' + QString::number(headingLevel(element).value_or(2));
            headings[key].append(*headingText);
            debugLog(u"✅", kComponent, QStringLiteral("Found %1: %2").arg(key, *headingText));
        }
    }

    for (const AccessibilityElement& child : childrenOf(element)) {
        collectText(child, depth + 1, maxDepth, paragraphs, headings);
        if (paragraphs.size() >= kParagraphStop) {
            break;
        }
    }
}

std::optional<int> WebPageWalk::headingLevel(const AccessibilityElement& element)
{
    const auto level = text(element, AccessibilityAttribute::HeadingLevel);
    if (!level) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = level->trimmed().toInt(&ok, 10);
    if (!ok || value < 1 || value > 6) {
        return std::nullopt;
    }
    return value;
}

WebInteractiveElements WebPageWalk::collectInteractiveElements(const AccessibilityElement& element)
{
    QList<WebLink> links;
    QList<WebForm> forms;
    QStringList buttons;
    collectInteractiveElementsStep(element, 0, links, forms, buttons);
    return WebInteractiveElements(filterNavigationLinks(links), forms, buttons);
}

void WebPageWalk::collectInteractiveElementsStep(const AccessibilityElement& element, int depth, QList<WebLink>& links,
                                                 QList<WebForm>& forms, QStringList& buttons)
{
    if (depth >= interactiveMaxDepth) {
        return;
    }
    if (const auto role = roleOf(element)) {
        if (*role == role::link || role->contains(u"Link")) {
            auto linkText = text(element, AccessibilityAttribute::Title);
            if (!linkText) {
                linkText = text(element, AccessibilityAttribute::Value);
            }
            if (linkText) {
                if (const auto target = asAddress(m_reader.attribute(element, AccessibilityAttribute::URL))) {
                    links.append({*linkText, target->toString(QUrl::FullyEncoded)});
                }
            }
        }
        if (*role == role::button || role->contains(u"Button")) {
            auto label = text(element, AccessibilityAttribute::Title);
            if (!label) {
                label = text(element, AccessibilityAttribute::Description);
            }
            if (label) {
                buttons.append(*label);
            }
        }
        if (*role == role::textField || role->contains(u"TextField")) {
            if (const auto label = fieldLabel(element)) {
                const QString type = formFieldType(element, *label);
                forms.append(WebForm {{WebFormField {*label, type, formFieldValue(element, type)}}});
            }
        }
    }
    for (const AccessibilityElement& child : childrenOf(element)) {
        collectInteractiveElementsStep(child, depth + 1, links, forms, buttons);
        if (links.size() >= kLinkStop && buttons.size() >= kButtonStop) {
            break;
        }
    }
}

std::optional<QString> WebPageWalk::fieldLabel(const AccessibilityElement& element)
{
    if (auto label = text(element, AccessibilityAttribute::Description)) {
        return label;
    }
    return text(element, AccessibilityAttribute::Title);
}

QString WebPageWalk::formFieldType(const QString& label)
{
    const QString lowered = label.toLower();
    if (lowered.contains(u"password") || lowered.contains(u"passcode")) {
        return QStringLiteral("password");
    }
    if (lowered.contains(u"email") || lowered.contains(u"e-mail")) {
        return QStringLiteral("email");
    }
    if (lowered.contains(u"card") || lowered.contains(u"credit") || lowered.contains(u"cvv") || lowered.contains(u"ccv")) {
        return QStringLiteral("credit_card");
    }
    if (lowered.contains(u"search")) {
        return QStringLiteral("search");
    }
    return QStringLiteral("text");
}

QString WebPageWalk::formFieldType(const AccessibilityElement& element, const QString& label)
{
    const QString inputType = text(element, AccessibilityAttribute::InputType).value_or(QString()).toLower();
    if (inputType == u"password") {
        return QStringLiteral("password");
    }
    if (inputType == u"email") {
        return QStringLiteral("email");
    }
    const QString byLabel = formFieldType(label);
    if (inputType == u"tel" || (!isSensitiveFieldType(byLabel) && label.toLower().contains(u"phone"))) {
        return QStringLiteral("telephone");
    }
    return byLabel;
}

bool WebPageWalk::isSensitiveFieldType(const QString& type)
{
    return sensitiveFieldTypes().contains(type);
}

std::optional<QString> WebPageWalk::formFieldValue(const AccessibilityElement& element, const QString& type)
{
    const auto value = text(element, AccessibilityAttribute::Value);
    if (!value || value->isEmpty()) {
        return std::nullopt;
    }
    if (isSensitiveFieldType(type)) {
        return QStringLiteral("[REDACTED]");
    }
    return value;
}

bool WebPageWalk::isSensitiveField(const AccessibilityElement& element)
{
    const QString label = fieldLabel(element).value_or(QString());
    if (isSensitiveFieldType(formFieldType(element, label))) {
        return true;
    }
    const QString lowered = label.toLower();
    if (containsAny(lowered, sensitiveLabelWords())) {
        return true;
    }
    // The accessible name may differ from the description used as the label above.
    const QString title = text(element, AccessibilityAttribute::Title).value_or(QString()).toLower();
    return containsAny(title, sensitiveLabelWords());
}

QList<WebLink> WebPageWalk::filterNavigationLinks(const QList<WebLink>& links)
{
    QList<WebLink> kept;
    for (const WebLink& link : links) {
        if (!containsAny(link.text.toLower(), navigationWords())) {
            kept.append(link);
        }
    }
    return kept;
}

void WebPageWalk::collectMedia(const AccessibilityElement& element, int depth, int maxDepth, QList<WebMediaReference>& media)
{
    if (depth >= maxDepth) {
        return;
    }
    const auto role = roleOf(element);
    if (!role) {
        return;
    }
    if (*role == role::image) {
        auto altText = text(element, AccessibilityAttribute::Description);
        auto title = text(element, AccessibilityAttribute::Title);
        if (altText || title) {
            media.append({WebMediaReference::MediaType::image, altText, title, {}});
        }
    }
    if (role->contains(u"Video") || role->contains(u"Media")) {
        media.append({WebMediaReference::MediaType::video, text(element, AccessibilityAttribute::Description),
            text(element, AccessibilityAttribute::Title), {}});
    }
    for (const AccessibilityElement& child : childrenOf(element)) {
        collectMedia(child, depth + 1, maxDepth, media);
        if (media.size() >= kMediaStop) {
            break;
        }
    }
}

} // namespace quenlith
