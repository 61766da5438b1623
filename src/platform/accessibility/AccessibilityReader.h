#pragma once

#include "core/PostedFuture.h"

#include <QCoroFuture>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace quenlith {

// One element of another application's user interface. Opaque: only the reader that made it
// can read it, and only on the reader's thread.
class AccessibilityNode {
public:
    virtual ~AccessibilityNode() = default;
};
using AccessibilityElement = std::shared_ptr<const AccessibilityNode>;
using AccessibilityElements = QList<AccessibilityElement>;

// What the capture code asks of an element, in the vocabulary it is written in. The platform
// maps each to its own attributes (see the implementation's table).
enum class AccessibilityAttribute {
    FocusedWindow,    // of an application: its focused (active) window
    FocusedUIElement, // of an application: the element with keyboard focus
    Role,             // text: one of the role names below, or the platform's own name
    Title,
    Value,
    Description,
    SelectedText,
    URL,          // address: a link's target or a document's page address
    Document,     // text: the document's address or path
    Children,
    VisibleChildren,
    HeadingLevel, // text: the heading's level ("1".."6")
    InputType,    // text: a text field's input type ("password", "email", "tel", ...)
};

// Role names the capture code recognises.
namespace accessibilityRole {
inline constexpr QStringView application = u"AXApplication";
inline constexpr QStringView window = u"AXWindow";
inline constexpr QStringView staticText = u"AXStaticText";
inline constexpr QStringView textField = u"AXTextField";
inline constexpr QStringView textArea = u"AXTextArea";
inline constexpr QStringView comboBox = u"AXComboBox";
inline constexpr QStringView heading = u"AXHeading";
inline constexpr QStringView link = u"AXLink";
inline constexpr QStringView button = u"AXButton";
inline constexpr QStringView image = u"AXImage";
inline constexpr QStringView video = u"AXVideo";
inline constexpr QStringView webArea = u"AXWebArea";
inline constexpr QStringView scrollArea = u"AXScrollArea";
inline constexpr QStringView group = u"AXGroup";
} // namespace accessibilityRole

// An attribute's value; monostate when it can't be read or doesn't exist.
using AccessibilityValue = std::variant<std::monostate, QString, QUrl, AccessibilityElement, AccessibilityElements>;

inline std::optional<QString> asText(const AccessibilityValue& value)
{
    if (const auto* text = std::get_if<QString>(&value)) {
        return *text;
    }
    return std::nullopt;
}
inline std::optional<QUrl> asAddress(const AccessibilityValue& value)
{
    if (const auto* url = std::get_if<QUrl>(&value)) {
        return *url;
    }
    return std::nullopt;
}
inline AccessibilityElement asElement(const AccessibilityValue& value)
{
    if (const auto* element = std::get_if<AccessibilityElement>(&value)) {
        return *element;
    }
    return {};
}
inline std::optional<AccessibilityElements> asElements(const AccessibilityValue& value)
{
    if (const auto* elements = std::get_if<AccessibilityElements>(&value)) {
        return *elements;
    }
    return std::nullopt;
}

// Reads other applications' user interfaces. Every reading call is synchronous and may be made
// only on the reader's own thread: get there with run(). Readings never fail: what can't be
// read is absent.
class AccessibilityReader {
public:
    virtual ~AccessibilityReader() = default;

    // The application element of this process, or null.
    virtual AccessibilityElement application(qint32 processIdentifier) = 0;
    virtual AccessibilityValue attribute(const AccessibilityElement& element, AccessibilityAttribute attribute) = 0;
    // The page document below `element` (itself included), searched breadth first within a
    // bounded number of elements; null when there is none.
    virtual AccessibilityElement findDocument(const AccessibilityElement& element) = 0;

    // Calls made to other applications so far (for measurements).
    virtual quint64 callCount() const = 0;

    // Queues `work` on the reader's thread, in order with everything else queued.
    virtual void post(std::function<void()> work) = 0;

    // Runs `work` on the reader's thread. Awaiting the future (QCoro) resumes the coroutine on
    // its own thread; an exception of `work` is rethrown there.
    template <typename F>
    auto run(F work) -> QFuture<std::invoke_result_t<F&>>
    {
        return postForFuture([this](std::function<void()> job) { post(std::move(job)); }, std::move(work));
    }
};

} // namespace quenlith
