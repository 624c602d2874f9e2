# The one place that names the program. The Linux build compiles these into
# app_info.h; the Windows build puts the same values into its version resource.
set(NM_VERSION_MAJOR 1)
set(NM_VERSION_MINOR 1)
set(NM_VERSION_PATCH 0)
set(NM_VERSION_BUILD 5)
set(NM_VERSION_TEXT "1.01.0005")
set(NM_TRADEMARK "Nubrix")
set(NM_TITLE "Nu-Morvane")
set(NM_EXECUTABLE "nu-morvane")
