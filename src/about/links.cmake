# SPDX-License-Identifier: GPL-3.0-or-later
# Addresses behind the Help menu. The project has no public site yet, so the defaults lie in the
# reserved documentation domains; a packager sets the real ones when configuring the build.
# The core library gets them as compile definitions (once it exists, if this file is included
# before it); tests that need the same values call tarvik_link_definitions(<target>).

set(TARVIK_AUTHOR_EMAIL "author@example.org"
    CACHE STRING "E-mail address opened by Help > Email the Author")
set(TARVIK_HOMEPAGE_URL "https://tarvik.example.org/"
    CACHE STRING "Web address opened by Help > Tarvik Homepage")
set(TARVIK_NETWORK1_CAPTION "Tarvik &Forum"
    CACHE STRING "Menu caption of the first site under Help > The Tarvik Network")
set(TARVIK_NETWORK1_URL "https://forum.example.net/"
    CACHE STRING "Web address of the first site under Help > The Tarvik Network")
set(TARVIK_NETWORK2_CAPTION "Tarvik &Downloads"
    CACHE STRING "Menu caption of the second site under Help > The Tarvik Network")
set(TARVIK_NETWORK2_URL "https://downloads.example.com/"
    CACHE STRING "Web address of the second site under Help > The Tarvik Network")
set(TARVIK_NETWORK3_CAPTION "Tarvik &Blog"
    CACHE STRING "Menu caption of the third site under Help > The Tarvik Network")
set(TARVIK_NETWORK3_URL "https://blog.example.org/"
    CACHE STRING "Web address of the third site under Help > The Tarvik Network")

set(_tarvik_link_variables
    TARVIK_AUTHOR_EMAIL TARVIK_HOMEPAGE_URL
    TARVIK_NETWORK1_CAPTION TARVIK_NETWORK1_URL
    TARVIK_NETWORK2_CAPTION TARVIK_NETWORK2_URL
    TARVIK_NETWORK3_CAPTION TARVIK_NETWORK3_URL)

# The values become C++ string literals: refuse what would break them, and addresses that no
# desktop opener could take, with a message naming the variable rather than a compiler error.
foreach(_var IN LISTS _tarvik_link_variables)
    if("${${_var}}" STREQUAL "")
        message(FATAL_ERROR "${_var} is empty; give it a value or leave it at its default.")
    endif()
    if("${${_var}}" MATCHES "[\"\\\\]" OR "${${_var}}" MATCHES "[\r\n]")
        message(FATAL_ERROR "${_var} must not contain quotes, backslashes or line breaks: "
                            "'${${_var}}'")
    endif()
endforeach()
if(NOT TARVIK_AUTHOR_EMAIL MATCHES "^(mailto:)?[^@ ]+@[^@ ]+$")
    message(FATAL_ERROR "TARVIK_AUTHOR_EMAIL must be an e-mail address such as "
                        "author@example.org, not '${TARVIK_AUTHOR_EMAIL}'")
endif()
foreach(_var TARVIK_HOMEPAGE_URL TARVIK_NETWORK1_URL TARVIK_NETWORK2_URL TARVIK_NETWORK3_URL)
    if(NOT "${${_var}}" MATCHES "^[A-Za-z][A-Za-z0-9+.-]*://[^ ]+$")
        message(FATAL_ERROR "${_var} must be an absolute web address such as "
                            "https://www.example.org/, not '${${_var}}'")
    endif()
endforeach()

function(tarvik_link_definitions target)
    foreach(_var IN LISTS _tarvik_link_variables)
        target_compile_definitions(${target} PRIVATE ${_var}="${${_var}}")
    endforeach()
endfunction()

tarvik_link_definitions(tarvik_core)
