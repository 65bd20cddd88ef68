# The window tests link the window library and Qt's test module; the process tests start the real
# program, so it and its data are built first. A tree configured without the desktop program
# (RECOVERY_BUILD_UI=OFF) has no window library: the test program is then left out of the build.
if(TARGET recovery_ui)
    find_package(Qt6 6.2 REQUIRED COMPONENTS Widgets Test)
    target_link_libraries(${target} PRIVATE recovery_ui Qt6::Widgets Qt6::Test)
    add_dependencies(${target} recovery brandset recovery_data recovery_resources)
else()
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
