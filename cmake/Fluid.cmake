# quorvelin_fluid(target file.fl...): compiles each FLUID file (named from the calling folder)
# with `fluid -c` at build time and adds the generated source to `target`. A file
# windows/main/name.fl gives <build>/generated/windows/main/name.h and name.cxx, so code includes
# the window's header as "windows/main/name.h". Code of another target that includes that header
# links `target`, so that the header is made before it compiles.
function(quorvelin_fluid target)
    foreach(fl IN LISTS ARGN)
        cmake_path(ABSOLUTE_PATH fl BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                   OUTPUT_VARIABLE source)
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE rel)
        cmake_path(GET rel PARENT_PATH folder)
        cmake_path(GET rel STEM name)
        set(outdir ${QUORVELIN_GENERATED_DIR}/${folder})
        file(MAKE_DIRECTORY ${outdir})
        add_custom_command(
            OUTPUT ${outdir}/${name}.cxx ${outdir}/${name}.h
            COMMAND ${FLUID_EXECUTABLE} -c -o ${name}.cxx -h ${name}.h ${source}
            WORKING_DIRECTORY ${outdir}
            DEPENDS ${source}
            COMMENT "Compiling the window ${rel} with fluid"
            VERBATIM)
        target_sources(${target} PRIVATE ${outdir}/${name}.cxx)
        # FLUID's callbacks have unused parameters by design.
        set_source_files_properties(${outdir}/${name}.cxx PROPERTIES
            COMPILE_OPTIONS "-Wno-unused-parameter")
    endforeach()
endfunction()
