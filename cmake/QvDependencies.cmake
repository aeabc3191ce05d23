# The system libraries behind the backends, found once for the whole tree (GLOBAL, so a folder links only
# the ones it uses by name). libyuv ships no pkg-config file on Debian 12; it is linked by name.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL
  libavformat libavcodec libavutil libavfilter libavdevice libswscale libswresample)
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET GLOBAL
  x11 x11-xcb xext xfixes xi xcomposite xdamage xrandr xtst
  xcb xcb-shm xcb-xinput xcb-xfixes xcb-composite xcb-damage xcb-randr xcb-ewmh xcb-keysyms xcb-image)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET GLOBAL libpulse)
pkg_check_modules(CANBERRA REQUIRED IMPORTED_TARGET GLOBAL libcanberra)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET GLOBAL epoxy egl)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET GLOBAL libturbojpeg)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET GLOBAL cairo)
pkg_check_modules(OPENCV REQUIRED IMPORTED_TARGET GLOBAL opencv4)
pkg_check_modules(CRYPTO REQUIRED IMPORTED_TARGET GLOBAL libcrypto)
pkg_check_modules(RUBBERBAND REQUIRED IMPORTED_TARGET GLOBAL rubberband)
pkg_check_modules(X264 REQUIRED IMPORTED_TARGET GLOBAL x264)
