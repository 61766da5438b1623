#pragma once

#include "core/SerialExecutor.h"
#include "platform/accessibility/AccessibilityReader.h"

#include <QHash>

#include <atomic>
#include <initializer_list>
#include <utility>

namespace quenlith::test {

// An in-memory tree of elements for the walk's and the snapshot's rules; real applications
// are read in the x11/dbus tests. Work runs on a thread of its own, as with the real reader.
class FakeAccessibilityReader final : public AccessibilityReader {
public:
    struct Node final : AccessibilityNode {
        QHash<AccessibilityAttribute, AccessibilityValue> values;
    };
    using Values = std::initializer_list<std::pair<AccessibilityAttribute, AccessibilityValue>>;

    static std::shared_ptr<Node> node(Values values, AccessibilityElements children = {})
    {
        auto made = std::make_shared<Node>();
        for (const auto& [attribute, value] : values) {
            made->values.insert(attribute, value);
        }
        if (!children.isEmpty()) {
            made->values.insert(AccessibilityAttribute::Children, children);
        }
        return made;
    }
    static std::shared_ptr<Node> element(const QString& role, Values values = {}, AccessibilityElements children = {})
    {
        auto made = node(values, std::move(children));
        made->values.insert(AccessibilityAttribute::Role, role);
        return made;
    }

    void addApplication(qint32 processIdentifier, AccessibilityElement application)
    {
        m_applications.insert(processIdentifier, std::move(application));
    }
    void setDocument(AccessibilityElement window, AccessibilityElement document)
    {
        m_documents.insert(window.get(), std::move(document));
    }

    AccessibilityElement application(qint32 processIdentifier) override
    {
        ++m_calls;
        return m_applications.value(processIdentifier);
    }
    AccessibilityValue attribute(const AccessibilityElement& element, AccessibilityAttribute attribute) override
    {
        ++m_calls;
        const auto* node = dynamic_cast<const Node*>(element.get());
        return node ? node->values.value(attribute) : AccessibilityValue {};
    }
    AccessibilityElement findDocument(const AccessibilityElement& element) override
    {
        ++m_calls;
        return m_documents.value(element.get());
    }
    quint64 callCount() const override { return m_calls; }
    void post(std::function<void()> work) override { m_executor.post(std::move(work)); }

private:
    QHash<qint32, AccessibilityElement> m_applications;
    QHash<const AccessibilityNode*, AccessibilityElement> m_documents;
    std::atomic<quint64> m_calls {0};
    SerialExecutor m_executor {QStringLiteral("fake accessibility")};
};

} // namespace quenlith::test
