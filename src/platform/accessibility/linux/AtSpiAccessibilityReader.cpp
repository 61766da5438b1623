#include "platform/accessibility/linux/AtSpiAccessibilityReader.h"

#include "platform/accessibility/linux/AtSpiHandles.h"
#include "platform/accessibility/linux/AtSpiThread.h"

#include "core/DebugLog.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QThread>

#include <deque>
#include <mutex>
#include <unordered_map>

namespace quenlith {

namespace {

namespace role = accessibilityRole;

// The one mapping of AT-SPI roles to the role names the capture code is written in. Roles not
// listed keep AT-SPI's own (lower-case) name, which none of the capture code's tests match.
struct RoleName {
    AtspiRole atspiRole;
    QStringView name;
};
constexpr RoleName kRoleTable[] = {
    {ATSPI_ROLE_APPLICATION, role::application},
    {ATSPI_ROLE_FRAME, role::window},
    {ATSPI_ROLE_WINDOW, role::window},
    {ATSPI_ROLE_DIALOG, role::window},
    {ATSPI_ROLE_STATIC, role::staticText},
    {ATSPI_ROLE_LABEL, role::staticText}, // only without children: a web label wraps its text
    {ATSPI_ROLE_ENTRY, role::textField},
    {ATSPI_ROLE_PASSWORD_TEXT, role::textField},
    {ATSPI_ROLE_TEXT, role::textArea}, // a text field unless multi-line (Qt's line edits)
    {ATSPI_ROLE_COMBO_BOX, role::comboBox},
    {ATSPI_ROLE_HEADING, role::heading},
    {ATSPI_ROLE_LINK, role::link},
    {ATSPI_ROLE_PUSH_BUTTON, role::button},
    {ATSPI_ROLE_TOGGLE_BUTTON, role::button},
    {ATSPI_ROLE_IMAGE, role::image},
    {ATSPI_ROLE_VIDEO, role::video},
    {ATSPI_ROLE_DOCUMENT_WEB, role::webArea},
    {ATSPI_ROLE_SCROLL_PANE, role::scrollArea},
    {ATSPI_ROLE_PANEL, role::group},
    {ATSPI_ROLE_SECTION, role::group},
    {ATSPI_ROLE_PARAGRAPH, role::group},
    {ATSPI_ROLE_FORM, role::group},
    {ATSPI_ROLE_FILLER, role::group},
};

// Where each attribute comes from in AT-SPI (the readers are in Core below):
//   FocusedWindow     the application's child whose state set holds ACTIVE
//   FocusedUIElement  the last "object:state-changed:focused" source of that application that
//                     still holds FOCUSED; else a bounded search of the focused window
//   Role              atspi role through kRoleTable
//   Title             accessible name (empty counts as absent)
//   Value             Text interface: the whole text, embedded objects left out; static
//                     text and labels without text give their name
//   Description       accessible description (empty counts as absent)
//   SelectedText      Text interface selections, embedded objects resolved through Hypertext
//   URL               links: Hyperlink URI; web documents: document attribute "URI"
//                     (Chromium) then "DocURL" (Firefox), as an address
//   Document          document attribute "DocURL" then "URI", as text; of a window: that of
//                     its page document
//   Children          child list
//   VisibleChildren   no counterpart: absent, so readers fall back to Children
//   HeadingLevel      object attribute "level"
//   InputType         "password" for the password-text role, else object attribute
//                     "text-input-type"

constexpr QChar kEmbeddedObject(0xFFFC);

// Roles under which no page document is ever found: the search does not enter them.
bool isLeafForDocumentSearch(AtspiRole atspiRole)
{
    switch (atspiRole) {
    case ATSPI_ROLE_TOOL_BAR:
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_NOTIFICATION:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_MENU_BAR:
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_PAGE_TAB_LIST:
    case ATSPI_ROLE_SEPARATOR:
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_STATUS_BAR:
    case ATSPI_ROLE_IMAGE:
        return true;
    default:
        return false;
    }
}

constexpr int kDocumentSearchBudget = 600;
constexpr int kFocusSearchBudget = 400;
constexpr int kSelectionDepthLimit = 8;

// References released on the libatspi thread (its object cache is not thread-safe), or
// directly once that thread has ended.
class ReleaseQueue {
public:
    explicit ReleaseQueue(AtSpiThread* thread) : m_thread(thread) {}
    void release(AtspiAccessible* accessible)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread || m_thread->isCurrentThread()) {
            g_object_unref(accessible);
        } else {
            m_thread->post([accessible] { g_object_unref(accessible); });
        }
    }
    void threadEnded()
    {
        std::lock_guard lock(m_mutex);
        m_thread = nullptr;
    }

private:
    std::mutex m_mutex;
    AtSpiThread* m_thread;
};

class AtSpiNode final : public AccessibilityNode {
public:
    AtSpiNode(AtspiAccessible* owned, std::shared_ptr<ReleaseQueue> releases)
        : m_accessible(owned)
        , m_releases(std::move(releases))
    {
    }
    ~AtSpiNode() override { m_releases->release(m_accessible); }
    AtspiAccessible* accessible() const { return m_accessible; }

private:
    AtspiAccessible* m_accessible;
    std::shared_ptr<ReleaseQueue> m_releases;
};

AtspiAccessible* accessibleOf(const AccessibilityElement& element)
{
    const auto* node = dynamic_cast<const AtSpiNode*>(element.get());
    return node ? node->accessible() : nullptr;
}

QString busNameOf(AtspiAccessible* accessible)
{
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    return object->app && object->app->bus_name ? QString::fromUtf8(object->app->bus_name) : QString();
}

} // namespace

class AtSpiAccessibilityReader::Core {
public:
    Core()
    {
        const bool usable = !mainThreadIteratesDefaultContext();
        if (!usable) {
            alwaysLog(u"⚠️", u"AtSpiAccessibilityReader",
                QStringLiteral("The main thread runs GLib's default main loop (set QT_NO_GLIB=1 before the application "
                               "object is made); other applications are not read"));
        }
        m_thread = AtSpiThread::start(usable, [this] { setUp(); }, [this] { tearDown(); });
        m_releases = std::make_shared<ReleaseQueue>(m_thread.get());
    }
    ~Core()
    {
        m_thread->stop();
        m_releases->threadEnded();
    }

    void post(std::function<void()> work)
    {
        m_thread->post([this, work = std::move(work)] {
            // Per job: an application that timed out once is not asked again in this job.
            m_unresponsive.clear();
            m_documents.clear();
            work();
        });
    }

    std::atomic<quint64> calls {0};
    std::atomic<bool> available {false};

    AccessibilityElement application(qint32 processIdentifier)
    {
        if (!available || processIdentifier <= 0) {
            return {};
        }
        atspi::Object<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (!desktop) {
            return {};
        }
        const int count = call(desktop.get(), [&](GError** error) { return atspi_accessible_get_child_count(desktop.get(), error); });
        for (int i = 0; i < count; ++i) {
            atspi::Object<AtspiAccessible> app(call(desktop.get(), [&](GError** error) {
                return atspi_accessible_get_child_at_index(desktop.get(), i, error);
            }));
            if (!app) {
                continue;
            }
            const guint pid = call(app.get(), [&](GError** error) { return atspi_accessible_get_process_id(app.get(), error); });
            // libatspi's own caches stay on: it keeps them current from the change events it
            // receives, and without them it calls out from inside its event filter, which
            // deadlocks the dispatch it is in.
            if (qint32(pid) == processIdentifier) {
                return node(app.release());
            }
        }
        return {};
    }

    AccessibilityValue attribute(const AccessibilityElement& element, AccessibilityAttribute attribute)
    {
        AtspiAccessible* accessible = accessibleOf(element);
        if (!accessible || unresponsive(accessible)) {
            return {};
        }
        switch (attribute) {
        case AccessibilityAttribute::FocusedWindow:
            return focusedWindow(accessible);
        case AccessibilityAttribute::FocusedUIElement:
            return focusedElement(accessible);
        case AccessibilityAttribute::Role:
            return roleName(accessible);
        case AccessibilityAttribute::Title:
            return nonEmpty(takeString(accessible, [&](GError** error) { return atspi_accessible_get_name(accessible, error); }));
        case AccessibilityAttribute::Description:
            return nonEmpty(takeString(accessible, [&](GError** error) { return atspi_accessible_get_description(accessible, error); }));
        case AccessibilityAttribute::Value:
            return textValue(accessible);
        case AccessibilityAttribute::SelectedText:
            return selectedText(accessible, 0);
        case AccessibilityAttribute::URL:
            return address(accessible);
        case AccessibilityAttribute::Document:
            return documentAddress(accessible);
        case AccessibilityAttribute::Children:
            return children(accessible);
        case AccessibilityAttribute::VisibleChildren:
            return {};
        case AccessibilityAttribute::HeadingLevel:
            return objectAttribute(accessible, "level");
        case AccessibilityAttribute::InputType:
            if (atspiRole(accessible) == ATSPI_ROLE_PASSWORD_TEXT) {
                return QStringLiteral("password");
            }
            return objectAttribute(accessible, "text-input-type");
        }
        return {};
    }

    AccessibilityElement findDocument(const AccessibilityElement& element)
    {
        AtspiAccessible* start = accessibleOf(element);
        if (!start) {
            return {};
        }
        AtspiAccessible* found = documentBelow(start);
        return found ? node(addReference(found)) : AccessibilityElement();
    }

private:
    static AtspiAccessible* addReference(AtspiAccessible* accessible)
    {
        return static_cast<AtspiAccessible*>(g_object_ref(accessible));
    }

    AccessibilityElement node(AtspiAccessible* owned) { return std::make_shared<AtSpiNode>(owned, m_releases); }

    // Qt's GLib event dispatcher iterates the default context on the main thread. Before the
    // application object exists only QT_NO_GLIB tells which dispatcher it will get.
    static bool mainThreadIteratesDefaultContext()
    {
        const QCoreApplication* application = QCoreApplication::instance();
        if (!application) {
            return qEnvironmentVariableIsEmpty("QT_NO_GLIB");
        }
        const QAbstractEventDispatcher* dispatcher = application->thread()->eventDispatcher();
        return !dispatcher || dispatcher->inherits("QEventDispatcherGlib");
    }

    void setUp()
    {
        if (atspi_init() > 1) {
            return;
        }
        atspi_set_timeout(methodCallTimeoutMs, applicationStartupTimeoutMs);
        m_listener = atspi_event_listener_new(&Core::onFocusEvent, this, nullptr);
        atspi::ErrorSlot error;
        atspi_event_listener_register(m_listener, "object:state-changed:focused", error.out());
        available = !error.failed();
    }

    void tearDown()
    {
        if (m_listener) {
            atspi_event_listener_deregister(m_listener, "object:state-changed:focused", nullptr);
            g_object_unref(m_listener);
            m_listener = nullptr;
        }
        m_focused.clear();
        m_documents.clear();
    }

    static void onFocusEvent(AtspiEvent* event, void* self)
    {
        auto* core = static_cast<Core*>(self);
        if (event->source && event->detail1 == 1) {
            core->m_focused[busNameOf(event->source)].reset(addReference(event->source));
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    // One libatspi call that talks to the application behind `accessible`: counted, its error
    // collected, and a time-out remembered so the application is skipped for the rest of the job.
    template <typename F>
    auto call(AtspiAccessible* accessible, F function) -> decltype(function(std::declval<GError**>()))
    {
        using R = decltype(function(std::declval<GError**>()));
        if (unresponsive(accessible)) {
            return R {};
        }
        ++calls;
        atspi::ErrorSlot error;
        R result = function(error.out());
        if (error.failed()) {
            const QString message = error.message();
            if (message.contains(u"Did not receive a reply") || message.contains(u"imeout") || message.contains(u"imed out")) {
                m_unresponsive.insert(busNameOf(accessible));
            }
        }
        return result;
    }

    bool unresponsive(AtspiAccessible* accessible) const
    {
        return !m_unresponsive.isEmpty() && m_unresponsive.contains(busNameOf(accessible));
    }

    template <typename F>
    std::optional<QString> takeString(AtspiAccessible* accessible, F function)
    {
        atspi::String text(call(accessible, function));
        if (!text) {
            return std::nullopt;
        }
        return atspi::toQString(text);
    }

    static AccessibilityValue nonEmpty(const std::optional<QString>& text)
    {
        if (!text || text->isEmpty()) {
            return {};
        }
        return *text;
    }

    AtspiRole atspiRole(AtspiAccessible* accessible)
    {
        return call(accessible, [&](GError** error) { return atspi_accessible_get_role(accessible, error); });
    }

    int childCount(AtspiAccessible* accessible)
    {
        return std::max(0, call(accessible, [&](GError** error) { return atspi_accessible_get_child_count(accessible, error); }));
    }

    atspi::Object<AtspiAccessible> childAt(AtspiAccessible* accessible, int index)
    {
        return atspi::Object<AtspiAccessible>(
            call(accessible, [&](GError** error) { return atspi_accessible_get_child_at_index(accessible, index, error); }));
    }

    bool hasState(AtspiAccessible* accessible, AtspiStateType state)
    {
        if (unresponsive(accessible)) {
            return false;
        }
        ++calls;
        atspi::Object<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
        return states && atspi_state_set_contains(states.get(), state);
    }

    AccessibilityValue roleName(AtspiAccessible* accessible)
    {
        const AtspiRole atspiRole = this->atspiRole(accessible);
        if (atspiRole == ATSPI_ROLE_INVALID) {
            return {};
        }
        for (const RoleName& entry : kRoleTable) {
            if (entry.atspiRole == atspiRole) {
                if (atspiRole == ATSPI_ROLE_LABEL && childCount(accessible) > 0) {
                    return role::group.toString();
                }
                if (atspiRole == ATSPI_ROLE_TEXT && !hasState(accessible, ATSPI_STATE_MULTI_LINE)) {
                    return role::textField.toString();
                }
                return entry.name.toString();
            }
        }
        atspi::String name(atspi_role_get_name(atspiRole));
        return atspi::toQString(name);
    }

    AccessibilityValue children(AtspiAccessible* accessible)
    {
        const int count = childCount(accessible);
        AccessibilityElements list;
        list.reserve(count);
        for (int i = 0; i < count; ++i) {
            atspi::Object<AtspiAccessible> child = childAt(accessible, i);
            if (child) {
                list.append(node(child.release()));
            }
        }
        return list;
    }

    AccessibilityValue objectAttribute(AtspiAccessible* accessible, const char* name)
    {
        atspi::HashTable attributes(call(accessible, [&](GError** error) { return atspi_accessible_get_attributes(accessible, error); }));
        if (!attributes) {
            return {};
        }
        const auto* value = static_cast<const gchar*>(g_hash_table_lookup(attributes.get(), name));
        if (!value) {
            return {};
        }
        return QString::fromUtf8(value);
    }

    QString textOf(AtspiText* text, AtspiAccessible* accessible, int start, int end)
    {
        atspi::String value(call(accessible, [&](GError** error) { return atspi_text_get_text(text, start, end, error); }));
        return atspi::toQString(value);
    }

    AccessibilityValue textValue(AtspiAccessible* accessible)
    {
        atspi::Object<AtspiText> text(atspi_accessible_get_text_iface(accessible));
        QString value;
        if (text) {
            // Embedded objects (links, inline children) are elements of their own.
            value = textOf(text.get(), accessible, 0, -1).remove(kEmbeddedObject);
        }
        if (value.isEmpty()) {
            const AtspiRole atspiRole = this->atspiRole(accessible);
            if (atspiRole == ATSPI_ROLE_LABEL || atspiRole == ATSPI_ROLE_STATIC) {
                if (auto name = takeString(accessible, [&](GError** error) { return atspi_accessible_get_name(accessible, error); });
                    name && !name->isEmpty()) {
                    return *name;
                }
            }
        }
        if (!text) {
            return {};
        }
        return value;
    }

    // The selected text of `accessible`, an embedded object standing for its own selection (or
    // all of its text when it reports none).
    AccessibilityValue selectedText(AtspiAccessible* accessible, int depth)
    {
        atspi::Object<AtspiText> text(atspi_accessible_get_text_iface(accessible));
        if (!text) {
            return {};
        }
        const int selections = call(accessible, [&](GError** error) { return atspi_text_get_n_selections(text.get(), error); });
        QString result;
        for (int i = 0; i < selections; ++i) {
            AtspiRange* range = call(accessible, [&](GError** error) { return atspi_text_get_selection(text.get(), i, error); });
            if (!range) {
                continue;
            }
            const int start = range->start_offset;
            const int end = range->end_offset;
            g_free(range);
            if (end <= start) {
                continue;
            }
            const QString part = textOf(text.get(), accessible, start, end);
            if (!part.contains(kEmbeddedObject)) {
                result += part;
                continue;
            }
            result += resolveEmbedded(accessible, part, start, depth);
        }
        return result;
    }

    QString resolveEmbedded(AtspiAccessible* accessible, const QString& part, int start, int depth)
    {
        atspi::Object<AtspiHypertext> hypertext(atspi_accessible_get_hypertext_iface(accessible));
        QString result;
        int offset = start;
        for (qsizetype i = 0; i < part.size(); ++i) {
            const QChar c = part.at(i);
            // Offsets count code points, not UTF-16 units.
            if (c.isLowSurrogate()) {
                result += c;
                continue;
            }
            if (c != kEmbeddedObject) {
                result += c;
                ++offset;
                continue;
            }
            if (hypertext && depth < kSelectionDepthLimit) {
                const int linkIndex = call(accessible, [&](GError** error) { return atspi_hypertext_get_link_index(hypertext.get(), offset, error); });
                atspi::Object<AtspiHyperlink> link(linkIndex >= 0 ? call(accessible, [&](GError** error) {
                    return atspi_hypertext_get_link(hypertext.get(), linkIndex, error);
                }) : nullptr);
                atspi::Object<AtspiAccessible> object(link ? call(accessible, [&](GError** error) {
                    return atspi_hyperlink_get_object(link.get(), 0, error);
                }) : nullptr);
                if (object) {
                    const auto inner = asText(selectedText(object.get(), depth + 1));
                    if (inner && !inner->isEmpty()) {
                        result += *inner;
                    } else if (const auto whole = asText(textValue(object.get()))) {
                        result += *whole;
                    }
                }
            }
            ++offset;
        }
        return result;
    }

    std::optional<QString> documentAttribute(AtspiAccessible* accessible, const char* first, const char* second)
    {
        atspi::Object<AtspiDocument> document(atspi_accessible_get_document_iface(accessible));
        if (!document) {
            return std::nullopt;
        }
        for (const char* name : {first, second}) {
            atspi::String value(call(accessible, [&](GError** error) {
                return atspi_document_get_document_attribute_value(document.get(), const_cast<gchar*>(name), error);
            }));
            if (value && *value.get()) {
                return atspi::toQString(value);
            }
        }
        return std::nullopt;
    }

    AccessibilityValue address(AtspiAccessible* accessible)
    {
        std::optional<QString> text;
        switch (atspiRole(accessible)) {
        case ATSPI_ROLE_LINK: {
            atspi::Object<AtspiHyperlink> link(atspi_accessible_get_hyperlink(accessible));
            if (link) {
                atspi::String uri(call(accessible, [&](GError** error) { return atspi_hyperlink_get_uri(link.get(), 0, error); }));
                if (uri && *uri.get()) {
                    text = atspi::toQString(uri);
                }
            }
            break;
        }
        case ATSPI_ROLE_DOCUMENT_WEB:
        case ATSPI_ROLE_DOCUMENT_FRAME:
            text = documentAttribute(accessible, "URI", "DocURL");
            break;
        default:
            break;
        }
        if (!text) {
            return {};
        }
        const QUrl url(*text, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()) {
            return {};
        }
        return url;
    }

    AccessibilityValue documentAddress(AtspiAccessible* accessible)
    {
        AtspiAccessible* source = accessible;
        switch (atspiRole(accessible)) {
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
            source = documentBelow(accessible);
            break;
        default:
            break;
        }
        if (!source) {
            return {};
        }
        const auto text = documentAttribute(source, "DocURL", "URI");
        if (!text) {
            return {};
        }
        return *text;
    }

    // Breadth first, within a budget of elements, skipping subtrees that never hold a page;
    // a document that is not showing (a background tab) is passed over. Remembered per job.
    AtspiAccessible* documentBelow(AtspiAccessible* start)
    {
        const auto memo = m_documents.find(start);
        if (memo != m_documents.end()) {
            return memo->second.get();
        }
        AtspiAccessible* found = nullptr;
        std::deque<atspi::Object<AtspiAccessible>> queue;
        queue.emplace_back(addReference(start));
        int visited = 0;
        while (!queue.empty() && visited < kDocumentSearchBudget) {
            atspi::Object<AtspiAccessible> current = std::move(queue.front());
            queue.pop_front();
            ++visited;
            const AtspiRole atspiRole = this->atspiRole(current.get());
            if (atspiRole == ATSPI_ROLE_DOCUMENT_WEB || atspiRole == ATSPI_ROLE_DOCUMENT_FRAME) {
                if (hasState(current.get(), ATSPI_STATE_SHOWING)) {
                    found = current.get();
                    m_documents[start].reset(current.release());
                    return found;
                }
                continue;
            }
            if (isLeafForDocumentSearch(atspiRole)) {
                continue;
            }
            const int count = childCount(current.get());
            for (int i = 0; i < count; ++i) {
                if (auto child = childAt(current.get(), i)) {
                    queue.push_back(std::move(child));
                }
            }
        }
        m_documents[start].reset();
        return nullptr;
    }

    AccessibilityValue focusedWindow(AtspiAccessible* application)
    {
        const int count = childCount(application);
        AccessibilityElements showing;
        for (int i = 0; i < count; ++i) {
            atspi::Object<AtspiAccessible> window = childAt(application, i);
            if (!window) {
                continue;
            }
            if (hasState(window.get(), ATSPI_STATE_ACTIVE)) {
                return node(window.release());
            }
            if (hasState(window.get(), ATSPI_STATE_SHOWING)) {
                showing.append(node(window.release()));
            }
        }
        // No window manager said which one is active: a single showing window is the one.
        if (showing.size() == 1) {
            return showing.constFirst();
        }
        return {};
    }

    AccessibilityValue focusedElement(AtspiAccessible* application)
    {
        const auto cached = m_focused.find(busNameOf(application));
        if (cached != m_focused.end() && cached->second && hasState(cached->second.get(), ATSPI_STATE_FOCUSED)) {
            return node(addReference(cached->second.get()));
        }
        const AccessibilityElement window = asElement(focusedWindow(application));
        AtspiAccessible* start = accessibleOf(window);
        if (!start) {
            return {};
        }
        std::deque<atspi::Object<AtspiAccessible>> queue;
        queue.emplace_back(addReference(start));
        int visited = 0;
        while (!queue.empty() && visited < kFocusSearchBudget) {
            atspi::Object<AtspiAccessible> current = std::move(queue.front());
            queue.pop_front();
            ++visited;
            if (hasState(current.get(), ATSPI_STATE_FOCUSED)) {
                return node(current.release());
            }
            if (isLeafForDocumentSearch(atspiRole(current.get())) && visited > 1) {
                continue;
            }
            const int count = childCount(current.get());
            for (int i = 0; i < count; ++i) {
                if (auto child = childAt(current.get(), i)) {
                    queue.push_back(std::move(child));
                }
            }
        }
        return {};
    }

    std::shared_ptr<AtSpiThread> m_thread;
    std::shared_ptr<ReleaseQueue> m_releases;
    AtspiEventListener* m_listener = nullptr;
    // Thread-only state.
    std::unordered_map<QString, atspi::Object<AtspiAccessible>> m_focused;
    std::unordered_map<AtspiAccessible*, atspi::Object<AtspiAccessible>> m_documents;
    QSet<QString> m_unresponsive;
};

AtSpiAccessibilityReader::AtSpiAccessibilityReader()
    : m_core(std::make_shared<Core>())
{
}

AtSpiAccessibilityReader::~AtSpiAccessibilityReader() = default;

AccessibilityElement AtSpiAccessibilityReader::application(qint32 processIdentifier)
{
    return m_core->application(processIdentifier);
}

AccessibilityValue AtSpiAccessibilityReader::attribute(const AccessibilityElement& element, AccessibilityAttribute attribute)
{
    return m_core->attribute(element, attribute);
}

AccessibilityElement AtSpiAccessibilityReader::findDocument(const AccessibilityElement& element)
{
    return m_core->findDocument(element);
}

quint64 AtSpiAccessibilityReader::callCount() const
{
    return m_core->calls;
}

void AtSpiAccessibilityReader::post(std::function<void()> work)
{
    m_core->post(std::move(work));
}

bool AtSpiAccessibilityReader::isAvailable() const
{
    return m_core->available;
}

} // namespace quenlith
