# The Linux arm64 distribution: the archive a user unpacks (CPack, run by
# scripts/arm64.sh); included at the end of Plugin.cmake when cross-building for
# ARM (cmake/Arm64.cmake).
#
# One folder holding the VST3 and LV2 bundles (the LV2 one with its presets),
# the Standalone, the factory presets as VST3 preset files and a short note on
# where each goes. Highway, which the engines dispatch through, is the one
# library they need that desktop Linux systems do not all carry: each bundle
# and the Standalone take a copy of it beside them and look there first
# ($ORIGIN), then where the system keeps its libraries.
set(_folder "${BRASSGATE_PRODUCT} ${PROJECT_VERSION} for Linux arm64")
foreach(_format ${BRASSGATE_PLUGIN_FORMATS})
    set_target_properties(BrassgateOrgan_${_format} PROPERTIES BUILD_RPATH "$ORIGIN")
endforeach()

get_target_property(_hwy_library hwy::hwy IMPORTED_LOCATION_NONE)
get_target_property(_hwy_soname hwy::hwy IMPORTED_SONAME_NONE)
set(_hwy_copy "${CMAKE_BINARY_DIR}/arm64/${_hwy_soname}")
configure_file("${_hwy_library}" "${_hwy_copy}" COPYONLY)

configure_file(${CMAKE_CURRENT_LIST_DIR}/arm64/Install.txt ${CMAKE_BINARY_DIR}/arm64/Install.txt @ONLY)
foreach(_format VST3 LV2)
    install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:BrassgateOrgan_${_format},JUCE_PLUGIN_ARTEFACT_FILE>>"
            DESTINATION "${_folder}" COMPONENT arm64 USE_SOURCE_PERMISSIONS)
endforeach()
install(FILES "${_hwy_copy}" COMPONENT arm64
        DESTINATION "${_folder}/${BRASSGATE_PRODUCT}.vst3/Contents/aarch64-linux")
install(FILES "${_hwy_copy}" DESTINATION "${_folder}/${BRASSGATE_PRODUCT}.lv2" COMPONENT arm64)
install(PROGRAMS "$<TARGET_FILE:BrassgateOrgan_Standalone>" "${_hwy_copy}" DESTINATION "${_folder}" COMPONENT arm64)
install(DIRECTORY "${BRASSGATE_VST3_PRESETS}/" DESTINATION "${_folder}/Presets" COMPONENT arm64
        FILES_MATCHING PATTERN "*.vstpreset")
install(FILES ${CMAKE_BINARY_DIR}/arm64/Install.txt DESTINATION "${_folder}" COMPONENT arm64)
install(FILES /usr/share/doc/libhwy1/copyright DESTINATION "${_folder}/Licenses" RENAME Highway.txt COMPONENT arm64)

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VENDOR "${BRASSGATE_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-linux-arm64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_SOURCE_DIR}/dist")
include(CPack)
