# Debian's hardening flags for the optimised builds, the package among them: fortified calls of
# the C library, the stack protector, format checks, relocations made read-only and bound at
# start (relro, now). dpkg-buildflags tells them as Debian's own packages get them; its
# optimisation, debug and path-mapping flags are left out, the build type sets those. The
# executables are position independent (PIE) by default with Debian's compilers.
#
# Sanitizer and fuzzing builds go without: they are not optimised for fortification to work,
# and the fortified calls would hide accesses from the sanitizers. Without dpkg-buildflags
# (package dpkg-dev), the build goes on without them.
option(QUORVELIN_HARDENING
       "Build Release, RelWithDebInfo and MinSizeRel with Debian's hardening flags" ON)

if(QUORVELIN_HARDENING AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$"
   AND NOT QUORVELIN_SANITIZE AND NOT QUORVELIN_FUZZ)
    find_program(DPKG_BUILDFLAGS_EXECUTABLE dpkg-buildflags)
    if(DPKG_BUILDFLAGS_EXECUTABLE)
        # quorvelin_buildflags(KIND VARIABLE): the flags of one kind (CFLAGS, LDFLAGS...) as a list.
        function(quorvelin_buildflags kind variable)
            execute_process(
                COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                        ${DPKG_BUILDFLAGS_EXECUTABLE} --get ${kind}
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
            separate_arguments(flags UNIX_COMMAND "${flags}")
            list(FILTER flags EXCLUDE REGEX "^-(g|O|f[a-z]+-prefix-map=)")
            set(${variable} ${flags} PARENT_SCOPE)
        endfunction()
        quorvelin_buildflags(CPPFLAGS cppflags)
        quorvelin_buildflags(CFLAGS cflags)
        quorvelin_buildflags(CXXFLAGS cxxflags)
        quorvelin_buildflags(LDFLAGS ldflags)
        add_compile_options(${cppflags} "$<$<COMPILE_LANGUAGE:C>:${cflags}>"
                            "$<$<COMPILE_LANGUAGE:CXX>:${cxxflags}>")
        add_link_options(${ldflags})
        list(JOIN cppflags " " shown_cpp)
        list(JOIN cxxflags " " shown_cxx)
        list(JOIN ldflags " " shown_ld)
        message(STATUS "Hardening flags from dpkg-buildflags: ${shown_cpp} ${shown_cxx} ${shown_ld}")
    else()
        message(STATUS "dpkg-buildflags not found (package dpkg-dev): "
                       "building without Debian's hardening flags")
    endif()
endif()
