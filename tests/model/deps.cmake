# The row tests read the language files the build stages beside the program.
add_dependencies(${target} recovery_data)
