# RECOVERY_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer; the tests
# run in such a tree. UBSan findings abort, so a test cannot pass over one.
option(RECOVERY_SANITIZE "Build with ASan and UBSan" OFF)
if(RECOVERY_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
