# The records, the operation table and command preparation, shared by the helper, the app's
# safe-terminal tool and the fuzzer (which builds them with another compiler).
set(QUENLITH_COMMAND_RUNNER_CORE_SOURCES
  CommandPreparation.cpp
  HelperError.cpp
  RecordFields.cpp
  SafeTerminalExecutionResult.cpp
  SafeTerminalHelperRequest.cpp
  SafeTerminalOperation.cpp
  SafeTerminalSubcommand.cpp
  TerminalText.cpp
  WorkspacePaths.cpp
)
