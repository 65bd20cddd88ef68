# The command-line tests run recovery-cli from the program folder with its staged language files, and
# test the terminal progress view directly (it is compiled into recovery-cli, not into the core).
add_dependencies(${target} recovery-cli recovery_data)
target_sources(${target} PRIVATE "${CMAKE_SOURCE_DIR}/cli/TerminalProgress.cpp" "${CMAKE_SOURCE_DIR}/cli/ConsoleText.cpp")
