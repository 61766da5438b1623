/*
 * Adapts the capture system to the interface the coordinator drives. Each call forwards to the
 * system's own coordinator. makeSystemCapture builds the system over the given permission manager
 * and adds a compaction neighbour when that service exists.
 */
#include "app/CaptureSystemControl.h"

#include "app/base/PermissionManager.h"
#include "capture/CaptureSystem.h"

namespace quenlith {

CaptureSystemControl::CaptureSystemControl(std::unique_ptr<CaptureSystem> system,
                                           std::shared_ptr<PermissionManager> permissionManager)
    : m_permissionManager(std::move(permissionManager)), m_system(std::move(system))
{
}

CaptureSystemControl::~CaptureSystemControl() = default;

bool CaptureSystemControl::isCapturing() const
{
    return m_system->coordinator().isCapturing();
}

void CaptureSystemControl::startCapture()
{
    m_system->coordinator().startCapture();
}

void CaptureSystemControl::stopCapture()
{
    m_system->coordinator().stopCapture();
}

QCoro::Task<> CaptureSystemControl::shutdown()
{
    return m_system->coordinator().shutdown();
}

std::shared_ptr<CaptureControlling> makeSystemCapture(const std::shared_ptr<PermissionManager>& permissionManager,
                                                      const AppCoordinatorServices& services)
{
    CaptureSystem::Neighbours neighbours;
    if (services.compaction) {
        // Without a compaction service the neighbour stays empty, and capture stops with no flush.
        neighbours.compaction = std::make_shared<CompactionFlushForCapture>(services.compaction);
    }
    // The backend client, the agent trigger, the video transcripts, audio and meetings join
    // here as their subsystems arrive; until then capture goes without them.
    auto system = std::make_unique<CaptureSystem>(CaptureSystem::Services::shared(*permissionManager),
                                                  CaptureSystem::Platform::system(), std::move(neighbours));
    return std::make_shared<CaptureSystemControl>(std::move(system), permissionManager);
}

} // namespace quenlith
