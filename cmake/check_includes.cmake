# Fails when a source of FOLDER includes a header of a project folder outside ALLOWED, or asks which
# system it is built for (the systems differ only inside runtime/); touches STAMP otherwise; with
# REFUSED set (a folder such as "runtime/ui"), an include of a header under it fails too.
# With PREFIX set (runtime), FOLDER is a part of that folder: PROJECT_FOLDERS and ALLOWED then name its
# parts, an include of PREFIX/<part>/ is checked against them, an include of any of OUTSIDE fails (the
# runtime knows nothing of the application), and asking for the system is its own business.
# With FACADES set (headers as included, such as runtime/database/transaction.h), a source of FOLDER
# that includes one of them fails unless it is the facade's own header or source: the files beside
# a facade are its parts, which report to it and never reach back up.
# INTERNAL names the headers that only the sources of their own folder may include.
# An include is judged by the file it reaches, however it is spelt: "..." is looked for beside the
# source and then under ROOT (the one include folder of the project), <...> under ROOT; an include
# that names no header of the project is none of this check's business, and one through a macro,
# which no reader can follow, is refused.
# Run as: cmake -DROOT=<dir> -DFOLDER=<dir> -DALLOWED=<a;b;...> -DPROJECT_FOLDERS=<a;b;...>
# [-DREFUSED=<dir>] [-DPREFIX=<folder> -DOUTSIDE=<a;b;...>] [-DFACADES=<a;b;...>] [-DINTERNAL=<a;b;...>]
# -DSTAMP=<file> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(root "${ROOT}" REALPATH)
get_filename_component(own_folder "${FOLDER}" REALPATH)
file(RELATIVE_PATH own_folder "${root}" "${own_folder}")

# The header of the project that LINE of SOURCE includes, as a path from the root; "" for any other,
# "?" for an include through a macro.
function(included_header source line out)
    set(${out} "" PARENT_SCOPE)
    get_filename_component(beside "${source}" DIRECTORY)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(candidates "${beside}/${CMAKE_MATCH_1}" "${root}/${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
        set(candidates "${root}/${CMAKE_MATCH_1}")
    else()
        set(${out} "?" PARENT_SCOPE)
        return()
    endif()
    foreach(candidate IN LISTS candidates)
        if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
            get_filename_component(found "${candidate}" REALPATH)
            string(FIND "${found}/" "${root}/" at)
            if(at EQUAL 0)
                file(RELATIVE_PATH found "${root}" "${found}")
                set(${out} "${found}" PARENT_SCOPE)
            endif()
            return()
        endif()
    endforeach()
endfunction()

file(GLOB sources "${FOLDER}/*.h" "${FOLDER}/*.cpp")
set(refused "")
set(reaching "")
foreach(source IN LISTS sources)
    get_filename_component(name "${source}" NAME_WE)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
        included_header("${source}" "${line}" header)
        if(header STREQUAL "")
            continue()
        elseif(header STREQUAL "?")
            string(APPEND refused "\n  ${source}: ${line} (an include is written out, never made by a macro)")
            continue()
        endif()
        get_filename_component(header_folder "${header}" DIRECTORY)
        if(header IN_LIST INTERNAL AND NOT header_folder STREQUAL own_folder)
            string(APPEND refused "\n  ${source}: ${line} (${header} is internal to ${header_folder}/)")
            continue()
        endif()
        if(header IN_LIST FACADES)
            get_filename_component(stem "${header}" NAME_WE)
            if(header_folder STREQUAL own_folder AND NOT name STREQUAL stem)
                string(APPEND reaching "\n  ${source}: ${line}")
            endif()
        endif()
        if(REFUSED AND header MATCHES "^${REFUSED}/")
            string(APPEND refused "\n  ${source}: ${line} (this folder works without ${REFUSED})")
            continue()
        endif()
        string(REGEX MATCH "^[^/]+" folder "${header}")
        if(PREFIX)
            if(folder IN_LIST OUTSIDE)
                string(APPEND refused "\n  ${source}: ${line} (${PREFIX}/ knows nothing of ${folder}/)")
                continue()
            elseif(NOT folder STREQUAL PREFIX)
                continue()
            endif()
            string(REGEX REPLACE "^[^/]+/([^/]+)/.*$" "\\1" folder "${header}")
        endif()
        if(folder IN_LIST PROJECT_FOLDERS AND NOT folder IN_LIST ALLOWED)
            string(APPEND refused "\n  ${source}: ${line} (${header})")
        endif()
    endforeach()
    if(PREFIX)
        continue()
    endif()
    # The macros by which a compiler names the system or itself.
    file(STRINGS "${source}" platform
         REGEX "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif)[ \t(!].*(_WIN32|_WIN64|WIN32|__MINGW|_MSC_VER|__CYGWIN__|__linux|__unix|__APPLE__|__gnu_linux__)")
    foreach(line IN LISTS platform)
        string(APPEND refused "\n  ${source}: ${line} (the systems differ only inside runtime/)")
    endforeach()
endforeach()
if(reaching)
    message(FATAL_ERROR "A part of a facade includes the facade's header; only the facade's own source "
                        "may (its parts report to it, and it alone sets what its callers read):${reaching}")
endif()
if(refused)
    list(REMOVE_ITEM ALLOWED "")
    list(JOIN ALLOWED ", " allowed)
    if(PREFIX)
        message(FATAL_ERROR "A part of ${PREFIX}/ includes a header of a part it may not use (it may use "
                            "${allowed}), or one internal to another part:${refused}")
    endif()
    message(FATAL_ERROR "A folder includes a header of a folder it may not use (it may use ${allowed}, "
                        "runtime and schema) or one internal to a part of the runtime, or tests the system "
                        "it is built for:${refused}")
endif()
file(TOUCH "${STAMP}")
