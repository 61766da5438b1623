#pragma once

#include "app/AppCoordinatorServices.h"
#include "capture/CaptureNeighbours.h"

#include <memory>

namespace quenlith {

class CaptureSystem;
class PermissionManager;

// The capture side as the application coordinator starts, stops and shuts it down; owns the
// capture system for the life of the process.
class CaptureSystemControl final : public CaptureControlling {
public:
    // `permissionManager` is the one the system reads; held as long as the system lives.
    CaptureSystemControl(std::unique_ptr<CaptureSystem> system, std::shared_ptr<PermissionManager> permissionManager);
    ~CaptureSystemControl() override;

    bool isCapturing() const override;
    void startCapture() override;
    void stopCapture() override;
    QCoro::Task<> shutdown() override;

    CaptureSystem& system() const { return *m_system; }

private:
    std::shared_ptr<PermissionManager> m_permissionManager;
    std::unique_ptr<CaptureSystem> m_system;
};

// The capture side of the running application: the shared services, the X display and the
// AT-SPI bus, with the neighbours the coordinator's services offer.
std::shared_ptr<CaptureControlling> makeSystemCapture(const std::shared_ptr<PermissionManager>& permissionManager,
                                                      const AppCoordinatorServices& services);

// The compaction service's flush as capture asks for it at capture stop.
class CompactionFlushForCapture final : public CompactionFlushRequesting {
public:
    explicit CompactionFlushForCapture(std::shared_ptr<CompactionFlushing> compaction) : m_compaction(std::move(compaction)) { }
    QCoro::Task<> flush(QString reason) override { return m_compaction->flush(std::move(reason)); }

private:
    std::shared_ptr<CompactionFlushing> m_compaction;
};

} // namespace quenlith
