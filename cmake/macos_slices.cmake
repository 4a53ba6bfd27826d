# The slices of the macOS dylib: the configure presets of
# cmake/presets/macos.json that name an architecture, the one place where
# each slice's architecture and minimum macOS version are written.
# VELK_MACOS_SLICES lists them as "preset|arch|version" rows.
file(READ ${PROJECT_SOURCE_DIR}/cmake/presets/macos.json presets)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
set(VELK_MACOS_SLICES "")
foreach(i RANGE ${last})
  string(JSON preset GET "${presets}" configurePresets ${i} name)
  string(JSON arch ERROR_VARIABLE no_arch GET "${presets}" configurePresets ${i} cacheVariables
         VELK_MACOS_ARCH)
  if(no_arch)
    continue()
  endif()
  string(JSON version GET "${presets}" configurePresets ${i} cacheVariables VELK_MACOS_VERSION)
  list(APPEND VELK_MACOS_SLICES "${preset}|${arch}|${version}")
endforeach()
