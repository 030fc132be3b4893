# AddressSanitizer and UndefinedBehaviorSanitizer for every target of the build.
if(LUMORA_SANITIZE)
  set(LUMORA_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${LUMORA_SAN_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()
