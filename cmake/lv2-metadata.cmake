# Corrects the LV2 bundle's metadata after JUCE's helper has written it (the helper runs after
# each link of the LV2 target; this step runs right after it): choices' scale points as values,
# no empty mailbox, no unnamed preset (tools/lv2-metadata/Lv2Metadata.cpp says what and why).
add_executable(quillmoor_lv2_metadata tools/lv2-metadata/Lv2Metadata.cpp)
set_target_properties(quillmoor_lv2_metadata PROPERTIES OUTPUT_NAME quillmoor-lv2-metadata)
target_link_libraries(quillmoor_lv2_metadata PRIVATE quillmoor_warnings)

add_dependencies(Quillmoor_LV2 quillmoor_lv2_metadata)
add_custom_command(TARGET Quillmoor_LV2 POST_BUILD
    COMMAND quillmoor_lv2_metadata "$<TARGET_FILE_DIR:Quillmoor_LV2>"
    VERBATIM)
