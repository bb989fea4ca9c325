# Run by CPack on the staged files before it builds a package. Debian's zsh
# reads the completions that packages bring from vendor-completions: the
# site-functions folder under /usr, where the install rules put _ramble, is
# in no fpath there.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(zsh "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/zsh")
  file(MAKE_DIRECTORY "${zsh}/vendor-completions")
  file(RENAME "${zsh}/site-functions/_ramble" "${zsh}/vendor-completions/_ramble")
  file(REMOVE_RECURSE "${zsh}/site-functions")
endif()
