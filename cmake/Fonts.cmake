# Embeds the two Inter faces the interface is set in (Medium for plain text,
# SemiBold for bold text) as binary data. The files come from Debian's
# fonts-inter package; their licence (SIL Open Font License 1.1) is kept in
# cmake/fonts/OFL.txt beside this rule.
#
# Target: QuarnaFonts (static library; header "QuarnaFontData.h", namespace
# QuarnaFontData), linked into the shared code library Quarna.

set(QUARNA_FONT_DIR "/usr/share/fonts/opentype/inter" CACHE PATH
    "Folder holding Inter-Medium.otf and Inter-SemiBold.otf (Debian: fonts-inter)")

set(QUARNA_FONT_FILES "")
foreach(face Inter-Medium Inter-SemiBold)
    find_file(QUARNA_FONT_${face} NAMES "${face}.otf" "${face}.ttf"
              PATHS "${QUARNA_FONT_DIR}" NO_DEFAULT_PATH)
    if(NOT QUARNA_FONT_${face})
        message(FATAL_ERROR "${face} not found in ${QUARNA_FONT_DIR}: install the Debian package fonts-inter")
    endif()
    list(APPEND QUARNA_FONT_FILES "${QUARNA_FONT_${face}}")
endforeach()

juce_add_binary_data(QuarnaFonts
    HEADER_NAME QuarnaFontData.h
    NAMESPACE QuarnaFontData
    SOURCES ${QUARNA_FONT_FILES})

set_target_properties(QuarnaFonts PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_link_libraries(Quarna PRIVATE QuarnaFonts)
