# Run by CPack on the staged files before it makes the package: the programs lose their .comment
# section (compiler version strings), as Debian's own packaging tools strip it.
find_program(OBJCOPY objcopy REQUIRED)
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(program ${programs})
    execute_process(COMMAND ${OBJCOPY} --remove-section=.comment ${program} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "objcopy failed on ${program}")
    endif()
endforeach()
