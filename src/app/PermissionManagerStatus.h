/*
 * Adapts a shared PermissionManager to the coordinator's PermissionStatus interface: every check
 * and request is forwarded unchanged, so the answers are exactly the manager's.
 */
#pragma once

#include "app/AppCoordinatorServices.h"
#include "app/base/PermissionManager.h"

#include <memory>

namespace quenlith {

// The permission manager as the coordinator sees it.
class PermissionManagerStatus final : public PermissionStatus {
public:
    // The manager must not be null, since every forwarded call dereferences it.
    explicit PermissionManagerStatus(std::shared_ptr<PermissionManager> manager) : m_manager(std::move(manager)) { }

    QCoro::Task<> checkAllPermissions() override { return m_manager->checkAllPermissions(); }
    QCoro::Task<> requestAllPermissions() override { return m_manager->requestAllPermissions(); }
    bool screenRecordingGranted() const override { return m_manager->screenRecordingGranted(); }
    bool microphoneGranted() const override { return m_manager->microphoneGranted(); }
    bool accessibilityGranted() const override { return m_manager->accessibilityGranted(); }
    bool allPermissionsGranted() const override { return m_manager->allPermissionsGranted(); }

    // Returns the shared manager itself, the same object this adapter forwards to.
    const std::shared_ptr<PermissionManager>& manager() const { return m_manager; }

private:
    std::shared_ptr<PermissionManager> m_manager;
};

} // namespace quenlith
