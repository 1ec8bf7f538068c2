# Tests of the processor itself: they link the plug-in's shared code directly.
add_executable(processor_tests
    processor/TestMain.cpp
    processor/ProcessorTest.cpp
    processor/StateTest.cpp
    processor/AllocationTest.cpp
    processor/ChainTest.cpp
    processor/SavedStateReaderTest.cpp
    processor/RoomReverbTest.cpp)
target_include_directories(processor_tests PRIVATE processor support)
target_link_libraries(processor_tests PRIVATE brassgate_plugin_code GTest::gtest)
brassgate_add_gtests(processor_tests)

# Tests of the built VST3 module, loaded through JUCE's VST3 hosting as a DAW loads it.
add_executable(host_tests processor/TestMain.cpp host/HostTest.cpp)
target_link_libraries(host_tests PRIVATE brassgate_juce_host GTest::gtest)
target_compile_definitions(host_tests PRIVATE
    BRASSGATE_VST3_PATH="${BRASSGATE_VST3_RUN_PATH}"
    BRASSGATE_VENDOR="${BRASSGATE_VENDOR}"
    BRASSGATE_VERSION="${PROJECT_VERSION}"
    # Damaged saved states: every input that ever broke a restore is kept here.
    BRASSGATE_DAMAGED_STATES="${BRASSGATE_TEST_DATA}/damaged-states")
add_dependencies(host_tests BrassgateOrgan_VST3)
brassgate_add_gtests(host_tests)

# Tests of the editor and its controls: they link the plug-in's shared code like the
# processor tests. They draw into images only and need no display.
add_executable(editor_tests
    processor/TestMain.cpp
    editor/EditorLayoutTest.cpp
    editor/OrganTypeTest.cpp
    editor/DrawbarTest.cpp
    editor/EditorLifetimeTest.cpp)
target_include_directories(editor_tests PRIVATE editor)
target_link_libraries(editor_tests PRIVATE brassgate_plugin_code GTest::gtest)
brassgate_add_gtests(editor_tests)
# Under ThreadSanitizer (`ctest --preset tsan`): the editor opened and closed
# while blocks play on another thread.
if(BRASSGATE_SANITIZERS)
    add_test(NAME editor_lifetime COMMAND editor_tests --gtest_brief=1 --gtest_filter=EditorLifetime.*)
    set_tests_properties(editor_lifetime PROPERTIES TIMEOUT 1800)
endif()

# The editor as a host opens it, inside the built VST3 module.
target_sources(host_tests PRIVATE editor/HostEditorTest.cpp)

# The factory presets as the built VST3 loads them, against the table they come from.
target_sources(host_tests PRIVATE host/PresetTest.cpp)
target_include_directories(host_tests PRIVATE support)
target_link_libraries(host_tests PRIVATE brassgate_core)
target_compile_definitions(host_tests PRIVATE BRASSGATE_VST3_PRESETS="${BRASSGATE_RUN_PATH_PREFIX}${BRASSGATE_VST3_PRESETS}")
add_dependencies(host_tests factory_presets)

# The fuzz target on the state restore path a host takes, and its bounded run
# (`ctest --preset fuzz`, in scripts/sanitize.sh; FUZZ_RUNS inputs, 20000 unless
# set). Its time limit (seconds) fits the default number of inputs; a single
# input that hangs fails sooner, through the fuzzer's own -timeout.
if(BRASSGATE_FUZZ)
    add_executable(state_fuzzer fuzz/StateFuzzer.cpp ${PROJECT_SOURCE_DIR}/source/processor/SavedStateReader.cpp)
    target_include_directories(state_fuzzer PRIVATE host support ${PROJECT_SOURCE_DIR}/source/processor)
    target_link_libraries(state_fuzzer PRIVATE brassgate_core brassgate_juce_host PkgConfig::LILV ${CMAKE_DL_LIBS})
    target_link_options(state_fuzzer PRIVATE -fsanitize=fuzzer)
    target_compile_definitions(state_fuzzer PRIVATE
        BRASSGATE_VST3_PATH="${BRASSGATE_VST3_BUNDLE}"
        BRASSGATE_LV2_BUNDLE="${BRASSGATE_LV2_BUNDLE}"
        BRASSGATE_LV2_LIBRARY="$<TARGET_FILE:BrassgateOrgan_LV2>"
        JucePlugin_LV2URI="${BRASSGATE_LV2_URI}")
    add_dependencies(state_fuzzer BrassgateOrgan_VST3 BrassgateOrgan_LV2)
    add_test(NAME state_fuzzer
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run.sh $<TARGET_FILE:state_fuzzer> ${CMAKE_BINARY_DIR}/fuzz
                     ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(state_fuzzer PROPERTIES TIMEOUT 3600)
endif()

# The render tool as the scripts here start it: a program of this machine, or
# of a cross build, through the emulator that runs it (Wine, qemu-user).
if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" _emulator)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/render-here.sh
         CONTENT "#!/bin/sh\nexec \"${_emulator}\" \"$<TARGET_FILE:render>\" \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(BRASSGATE_RENDER_HERE ${CMAKE_BINARY_DIR}/render-here.sh)
else()
    set(BRASSGATE_RENDER_HERE $<TARGET_FILE:render>)
endif()

# What follows needs the LV2 plug-in and Linux hosts (lilv, Ardour).
if(NOT BRASSGATE_WITH_LV2)
    return()
endif()

# The organ engine alone renders what the built LV2 and VST3 render, to the bit.
add_test(NAME Tools.engineMatchesPlugins
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/engine_matches_plugin.sh ${BRASSGATE_RENDER_HERE} ${PROJECT_SOURCE_DIR}
                 "${BRASSGATE_VST3_BUNDLE}" "${BRASSGATE_LV2_BUNDLE}" "${BRASSGATE_LV2_URI}")
set_tests_properties(Tools.engineMatchesPlugins PROPERTIES TIMEOUT 900)

# The built LV2 bundle read with lilv, as LV2 hosts read it.
add_executable(lv2_tests lv2/Lv2BundleTest.cpp)
target_include_directories(lv2_tests PRIVATE support)
target_link_libraries(lv2_tests PRIVATE brassgate_core brassgate_juce_host PkgConfig::LILV GTest::gtest_main)
target_compile_definitions(lv2_tests PRIVATE
    BRASSGATE_LV2_BUNDLE="${BRASSGATE_LV2_BUNDLE}"
    JucePlugin_LV2URI="${BRASSGATE_LV2_URI}"
    BRASSGATE_VENDOR="${BRASSGATE_VENDOR}"
    # Damaged states of both kinds: as the LV2 wrapper stores them, and the plug-in's own.
    BRASSGATE_DAMAGED_LV2_STATES="${CMAKE_CURRENT_SOURCE_DIR}/data/damaged-lv2-states"
    BRASSGATE_DAMAGED_STATES="${CMAKE_CURRENT_SOURCE_DIR}/data/damaged-states")
add_dependencies(lv2_tests factory_presets)
brassgate_add_gtests(lv2_tests)

# The command-line tools: help, and a distinct error for each kind of mistake.
add_test(NAME Tools.render COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/cli_test.sh render ${BRASSGATE_RENDER_HERE} ${PROJECT_SOURCE_DIR}
                                    "${BRASSGATE_LV2_BUNDLE}")
if(TARGET bench)
    add_test(NAME Tools.bench COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/cli_test.sh bench $<TARGET_FILE:bench> ${PROJECT_SOURCE_DIR})
endif()

# The plug-ins in a real DAW: Debian's Ardour 7, headless (ardour7-lua on its
# dummy audio engine), for the VST3 and the LV2. Each Ardour run inside is bounded
# by a timeout, so that a hang fails instead of stalling. This machine's Ardour
# loads this machine's plug-ins only, so not a cross build's.
if(NOT CMAKE_CROSSCOMPILING)
    foreach(_format vst3 lv2)
        add_test(NAME Ardour.${_format}
                 COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ardour/run.sh
                         "${BRASSGATE_VST3_BUNDLE}" "${BRASSGATE_LV2_BUNDLE}" "${BRASSGATE_VST3_PRESETS}" ${_format})
        set_tests_properties(Ardour.${_format} PROPERTIES TIMEOUT 400 LABELS ardour ENVIRONMENT
            "BRASSGATE_VENDOR=${BRASSGATE_VENDOR};BRASSGATE_PRODUCT=${BRASSGATE_PRODUCT};BRASSGATE_PRESET_COUNT=${BRASSGATE_PRESET_COUNT}")
    endforeach()
endif()

# The audio thread of the built VST3 and LV2, watched by a probe loaded ahead
# of the C library that notes every allocation, lock wait and system call.
# Linux only (LD_PRELOAD), and not in sanitizer builds, whose runtimes take
# the allocator's place themselves.
if(BRASSGATE_WITH_LV2 AND NOT BRASSGATE_SANITIZERS AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    add_library(realtime_probe SHARED realtime/RealTimeProbe.cpp)
    target_link_libraries(realtime_probe PRIVATE ${CMAKE_DL_LIBS})
    add_executable(realtime_tests processor/TestMain.cpp realtime/RealTimeTest.cpp)
    target_include_directories(realtime_tests PRIVATE realtime host fuzz)
    target_link_libraries(realtime_tests PRIVATE brassgate_juce_host GTest::gtest ${CMAKE_DL_LIBS})
    target_compile_definitions(realtime_tests PRIVATE
        BRASSGATE_VST3_PATH="${BRASSGATE_VST3_BUNDLE}"
        BRASSGATE_VST3_LIBRARY="$<TARGET_FILE:BrassgateOrgan_VST3>"
        BRASSGATE_LV2_BUNDLE="${BRASSGATE_LV2_BUNDLE}"
        BRASSGATE_LV2_LIBRARY="$<TARGET_FILE:BrassgateOrgan_LV2>"
        JucePlugin_LV2URI="${BRASSGATE_LV2_URI}")
    add_dependencies(realtime_tests BrassgateOrgan_VST3 BrassgateOrgan_LV2 realtime_probe)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        # Under qemu-user (the ARM build) the probe is preloaded into the
        # emulated program, through the environment qemu gives it, not into qemu.
        add_test(NAME realtime_tests COMMAND realtime_tests --gtest_brief=1)
        set_tests_properties(realtime_tests PROPERTIES TIMEOUT 600
            ENVIRONMENT "QEMU_SET_ENV=LD_PRELOAD=$<TARGET_FILE:realtime_probe>")
    else()
        gtest_discover_tests(realtime_tests DISCOVERY_TIMEOUT 120
            PROPERTIES ENVIRONMENT "LD_PRELOAD=$<TARGET_FILE:realtime_probe>" TIMEOUT 300)
    endif()
endif()
