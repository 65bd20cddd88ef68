# Warnings every target of ours builds with.
add_library(recovery_warnings INTERFACE)
target_compile_options(recovery_warnings INTERFACE -Wall -Wextra -Wconversion -Wsign-conversion
                                                   -Wnon-virtual-dtor -Wold-style-cast)
