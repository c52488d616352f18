# The app bundle: a folder beside the executables laid out as the phone's app bundle is.
#   <lang>.lproj/Localizable.strings   every Resources/Strings/<lang>/*.strings, joined
#   <Name>.bundle/                     Resources/Bundles/<Name>.bundle, copied
#   Assets/                            Resources/Images, copied (the app's named images)
add_custom_target(AppBundle ALL
  COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/Resources -DDST=${LUMORA_APP_BUNDLE_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/MakeAppBundle.cmake
  COMMENT "Laying out the app bundle"
  VERBATIM)
