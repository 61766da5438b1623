#pragma once

#include "command-runner/SafeTerminalPreparedCommand.h"

#include <string>
#include <vector>

namespace quenlith {

// A repository can name programs in its own configuration that git then runs on a read (an
// fsmonitor hook, clean filters, textconv and external diff drivers, gpg through
// log.showSignature, lazy fetches of a partial clone). These environment entries switch all of
// them off for the git commands of one run, keep git from finding a repository above the
// approved root, and the checks refuse a repository whose folders lie outside the roots.
class GitSafety {
public:
    // `baseEnvironment` is what every command of the run gets.
    GitSafety(const SafeTerminalPreparedCommand& prepared, std::vector<std::string> baseEnvironment);

    // Reads the driver keys the repository's configuration names and checks where git finds
    // the repository; returns the complete environment of the run's git commands. Throws
    // HelperError when the repository lies outside the roots or its configuration cannot be
    // read.
    std::vector<std::string> gitEnvironment() const;

    // The fixed command-line configuration given to every git command.
    static const std::vector<std::pair<std::string, std::string>>& fixedOverrides();

private:
    std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) const;
    std::vector<std::string> driverKeys(const std::vector<std::string>& environment) const;
    void checkRepositoryLocation(const std::vector<std::string>& environment) const;

    const SafeTerminalPreparedCommand& m_prepared;
    std::vector<std::string> m_baseEnvironment;
};

} // namespace quenlith
