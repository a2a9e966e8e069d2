# Writes the desktop entry. With a Google client id the entry also opens the sign-in's redirect
# scheme ("com.googleusercontent.apps.<id without its Google suffix>"), so the browser can hand
# the redirect back to the program.
#   cmake -DCLIENT_ID=<id> -DTEMPLATE=<lumaret.desktop.in> -DOUT=<file> -P DesktopEntry.cmake
# or include() it after setting the same variables.
function(lumaret_desktop_entry template out client_id)
  string(STRIP "${client_id}" id)
  if(id STREQUAL "")
    set(LUMARET_DESKTOP_MIME "")
  else()
    string(REPLACE ".apps.googleusercontent.com" "" id "${id}")
    set(LUMARET_DESKTOP_MIME "MimeType=x-scheme-handler/com.googleusercontent.apps.${id};")
  endif()
  configure_file("${template}" "${out}" @ONLY NEWLINE_STYLE UNIX)
  # An empty last line is left when there is no scheme; drop it.
  file(READ "${out}" text)
  string(REGEX REPLACE "\n+$" "\n" text "${text}")
  file(WRITE "${out}" "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  lumaret_desktop_entry("${TEMPLATE}" "${OUT}" "${CLIENT_ID}")
endif()
