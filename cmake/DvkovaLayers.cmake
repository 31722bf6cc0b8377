# How the folders become libraries, and what each one may reach.
#
# A target reaches a folder's headers ("serial/CommPort.h") only by linking
# that folder's library: each library links its headers into a directory of
# its own in the build tree (include/<target>/<folder>/) and exports that
# directory instead of the project root. A header of a folder the target did
# not declare is then not found, and the compiler names it. Which library may
# link which is drawn in the architecture picture (docs/architecture.md) and
# checked by scripts/check-layers.sh (the ctest test layers.graph).

# Makes "<folder>/<header>" reachable for whoever links target (scope PUBLIC
# or INTERFACE). The headers stay where they are; the build tree holds links.
function(dvkova_export_headers target scope folder)
    set(root ${PROJECT_BINARY_DIR}/include/${target})
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header IN LISTS ARGN)
        cmake_path(GET header FILENAME name)
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${name} ${root}/${folder}/${name}
             SYMBOLIC COPY_ON_ERROR)
    endforeach()
    target_include_directories(${target} ${scope} ${root})
endfunction()

# A core library: plain C++, no Qt.
#   dvkova_add_core_library(<name> FOLDER <folder> SOURCES <file>...
#       [HEADERS <file>...] [DEPENDS <target>...] [PRIVATE_DEPENDS <target>...])
# SOURCES and HEADERS are relative to the folder; without HEADERS every header
# of the folder is exported. DEPENDS are the libraries whose headers this
# one's headers include; PRIVATE_DEPENDS those only its sources use.
function(dvkova_add_core_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "SOURCES;HEADERS;DEPENDS;PRIVATE_DEPENDS")
    foreach(dependency IN LISTS arg_DEPENDS arg_PRIVATE_DEPENDS)
        if(dependency MATCHES "^Qt")
            message(FATAL_ERROR "${name} is a core library and links no Qt (${dependency}): "
                                "give the widget a target of its own (dvkova_add_widget_library)")
        endif()
    endforeach()
    set(folder ${PROJECT_SOURCE_DIR}/${arg_FOLDER})
    list(TRANSFORM arg_SOURCES PREPEND ${folder}/)
    add_library(${name} STATIC ${arg_SOURCES})
    if(NOT arg_HEADERS)
        file(GLOB arg_HEADERS CONFIGURE_DEPENDS ${folder}/*.h)
    endif()
    dvkova_export_headers(${name} PUBLIC ${arg_FOLDER} ${arg_HEADERS})
    target_link_libraries(${name}
        PUBLIC ${arg_DEPENDS} Threads::Threads
        PRIVATE dvkova_warnings ${arg_PRIVATE_DEPENDS})
endfunction()

# A Qt widget of a core folder (the terminal view, the settings dialog): a
# library of its own, so that the folder's core library stays free of Qt.
#   dvkova_add_widget_library(<name> FOLDER <folder> SOURCES <file>...
#       HEADERS <file>... [DEPENDS <target>...])
function(dvkova_add_widget_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "SOURCES;HEADERS;DEPENDS")
    set(folder ${PROJECT_SOURCE_DIR}/${arg_FOLDER})
    list(TRANSFORM arg_SOURCES PREPEND ${folder}/)
    add_library(${name} STATIC ${arg_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    dvkova_export_headers(${name} PUBLIC ${arg_FOLDER} ${arg_HEADERS})
    target_link_libraries(${name} PUBLIC ${arg_DEPENDS} Qt6::Widgets PRIVATE dvkova_warnings)
endfunction()
