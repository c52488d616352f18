# The app bundle: a folder beside the executables laid out as the phone's app bundle is.
#   <lang>.lproj/Localizable.strings   every Resources/Strings/<lang>/*.strings, joined
#   <Name>.bundle/                     Resources/Bundles/<Name>.bundle, copied
#   Assets/                            Resources/Images, copied (the app's named images)
add_custom_target(AppBundle ALL
  COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/Resources -DDST=${LUMORA_APP_BUNDLE_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/MakeAppBundle.cmake
  COMMENT "Laying out the app bundle"
  VERBATIM)

# The brand fonts (Fonts/ in the bundle): free outlines from Debian's fonts-roboto-unhinted
# under the app's own names, made by Resources/Fonts/make_font.py with Debian's
# python3-fonttools, and the outlines' licence beside them.
set(LUMORA_FONT_SOURCE_DIR /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF
    CACHE PATH "Folder of the free font files the brand fonts are made from")
find_program(LUMORA_FONT_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT LUMORA_FONT_PYTHON OR NOT EXISTS ${LUMORA_FONT_SOURCE_DIR}/Roboto-Regular.ttf)
  message(FATAL_ERROR "The brand fonts need /usr/bin/python3 with fonttools and fonts-roboto-unhinted: run scripts/install-deps")
endif()
set(font_outputs)
foreach(font
    "Roboto-Regular.ttf|Corvan-Regular|Corvan|Regular"
    "Roboto-Bold.ttf|Corvan-Blod-Bold|Corvan|Bold"
    "Roboto-Light.ttf|Corvan-Light|Corvan Light|Regular|Corvan|Light")
  string(REPLACE "|" ";" args "${font}")
  list(POP_FRONT args source postscript)
  set(out ${LUMORA_APP_BUNDLE_DIR}/Fonts/${postscript}.ttf)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMORA_APP_BUNDLE_DIR}/Fonts
    COMMAND ${LUMORA_FONT_PYTHON} ${CMAKE_SOURCE_DIR}/Resources/Fonts/make_font.py
            ${LUMORA_FONT_SOURCE_DIR}/${source} ${out} ${postscript} ${args}
    DEPENDS ${CMAKE_SOURCE_DIR}/Resources/Fonts/make_font.py ${LUMORA_FONT_SOURCE_DIR}/${source}
    COMMENT "Making the brand font ${postscript}"
    VERBATIM)
  list(APPEND font_outputs ${out})
endforeach()
set(font_licence ${LUMORA_APP_BUNDLE_DIR}/Fonts/LICENSE-Apache-2.0.txt)
add_custom_command(OUTPUT ${font_licence}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMORA_APP_BUNDLE_DIR}/Fonts
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/common-licenses/Apache-2.0 ${font_licence}
  VERBATIM)
# fontconfig's cache of the brand fonts (FontCache/ in the bundle): platform::FontConfiguration
# adds the bundle's Fonts folder to the font configuration with this cache folder, so that a
# launch reads the cache rather than each font file.
find_program(LUMORA_FC_CACHE fc-cache REQUIRED)
set(font_cache_conf ${CMAKE_CURRENT_BINARY_DIR}/AppFontCache.conf)
file(WRITE ${font_cache_conf} "<fontconfig><dir>${LUMORA_APP_BUNDLE_DIR}/Fonts</dir><cachedir>${LUMORA_APP_BUNDLE_DIR}/FontCache</cachedir></fontconfig>\n")
set(font_cache_stamp ${CMAKE_CURRENT_BINARY_DIR}/AppFontCache.stamp)
add_custom_command(OUTPUT ${font_cache_stamp}
  COMMAND ${CMAKE_COMMAND} -E env FONTCONFIG_FILE=${font_cache_conf} ${LUMORA_FC_CACHE} -f ${LUMORA_APP_BUNDLE_DIR}/Fonts
  COMMAND ${CMAKE_COMMAND} -E touch ${font_cache_stamp}
  DEPENDS ${font_outputs} ${font_licence}
  COMMENT "Caching the brand fonts for fontconfig"
  VERBATIM)
add_custom_target(AppFonts DEPENDS ${font_outputs} ${font_licence} ${font_cache_stamp})
add_dependencies(AppBundle AppFonts)
