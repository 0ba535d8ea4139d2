# quarna_match: runs the reverb-matching search on a dry and a reverb clip from the command line
# and prints the figures and the matched preset text.
add_executable(quarna_match "${CMAKE_CURRENT_LIST_DIR}/quarna_match.cpp")
quarna_use_shared_code(quarna_match)
