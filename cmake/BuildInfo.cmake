# The build date (in the compiler's form, "Oct  4 2026") and the first seven hex digits of the
# commit, for the about panel. They are compile definitions of the one file that reads them,
# so a new commit or a new day rebuilds that file only. CMake runs again when the checked-out
# commit changes; SOURCE_DATE_EPOCH, when set, fixes the date for reproducible builds.

string(TIMESTAMP QUARNA_BUILD_YEAR "%Y" UTC)
string(TIMESTAMP QUARNA_BUILD_MONTH "%m" UTC)
string(TIMESTAMP QUARNA_BUILD_DAY "%d" UTC)
math(EXPR QUARNA_BUILD_MONTH_INDEX "${QUARNA_BUILD_MONTH} - 1")
math(EXPR QUARNA_BUILD_DAY_NUMBER "${QUARNA_BUILD_DAY}")
set(quarna_month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET quarna_month_names ${QUARNA_BUILD_MONTH_INDEX} QUARNA_BUILD_MONTH_NAME)

if(QUARNA_BUILD_DAY_NUMBER LESS 10)
    set(QUARNA_BUILD_DATE "${QUARNA_BUILD_MONTH_NAME}  ${QUARNA_BUILD_DAY_NUMBER} ${QUARNA_BUILD_YEAR}")
else()
    set(QUARNA_BUILD_DATE "${QUARNA_BUILD_MONTH_NAME} ${QUARNA_BUILD_DAY_NUMBER} ${QUARNA_BUILD_YEAR}")
endif()

set(QUARNA_BUILD_COMMIT "")
find_package(Git QUIET)

if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD
                    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                    OUTPUT_VARIABLE quarna_head RESULT_VARIABLE quarna_git_result
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

    if(quarna_git_result EQUAL 0 AND quarna_head MATCHES "^[0-9a-f]+$")
        string(SUBSTRING "${quarna_head}" 0 7 QUARNA_BUILD_COMMIT)

        # Configure again when HEAD moves: the files git keeps the checked-out commit in.
        execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute
                                --git-path HEAD --git-path packed-refs --symbolic-full-name HEAD
                        WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                        OUTPUT_VARIABLE quarna_git_paths OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        string(REPLACE "\n" ";" quarna_git_paths "${quarna_git_paths}")
        set(quarna_watch "")

        foreach(entry IN LISTS quarna_git_paths)
            if(entry MATCHES "^refs/")
                execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute --git-path "${entry}"
                                WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                                OUTPUT_VARIABLE entry OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            endif()
            if(EXISTS "${entry}")
                list(APPEND quarna_watch "${entry}")
            endif()
        endforeach()

        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quarna_watch})
    endif()
endif()

set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/src/framework/ui/VersionModal.cpp" PROPERTIES
    COMPILE_DEFINITIONS "QUARNA_BUILD_DATE=\"${QUARNA_BUILD_DATE}\";QUARNA_BUILD_COMMIT=\"${QUARNA_BUILD_COMMIT}\"")

message(STATUS "Quarna build date ${QUARNA_BUILD_DATE}, commit '${QUARNA_BUILD_COMMIT}'")
