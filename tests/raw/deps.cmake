# The raw tests read the signature database the build compiled and run its compiler on bad tables.
add_dependencies(${target} recovery_data sigcompile)
target_compile_definitions(${target} PRIVATE RECOVERY_TEST_TOOLS_DIR="${CMAKE_BINARY_DIR}/tools")
