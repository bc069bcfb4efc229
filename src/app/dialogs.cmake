# The device dialog, the hint window, the device-lost alert and the About box.
vistrelo_library(app_dialogs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CLoadVideoDevice.cpp ${CMAKE_CURRENT_LIST_DIR}/CWaitMsg.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CVideoDevLostAlert.cpp ${CMAKE_CURRENT_LIST_DIR}/CAboutDlg.cpp
  DEPS app_version
  PUBLIC_DEPS video_ui video ptz platform_ui platform_kernel platform_capture Qt6::Widgets)
