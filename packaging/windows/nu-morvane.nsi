; The Windows installer: nu-morvane.exe under Program Files, started at every user's
; logon, the parents' tool nu-morvane-admin.exe beside it, and an uninstaller that
; removes both but leaves C:\Nubrix.ini with the parents' settings. Built by
; scripts/make-installer.sh, which passes EXE, ADMIN_EXE, OUTFILE,
; VERSION_TEXT, VERSION_QUAD, TITLE and TRADEMARK from cmake/AppInfo.cmake.
Unicode true
Target amd64-unicode
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${TITLE}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define USAGE_FILE "C:\${TRADEMARK}.ini"

Name "${TITLE}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${TITLE}"
ShowInstDetails show

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "${TITLE}"
VIAddVersionKey "ProductVersion" "${VERSION_TEXT}"
VIAddVersionKey "FileVersion" "${VERSION_TEXT}"
VIAddVersionKey "FileDescription" "${TITLE} Setup"
VIAddVersionKey "LegalTrademarks" "${TRADEMARK}"
VIAddVersionKey "CompanyName" "Bravolin EDV-Dienstleistungen"
VIAddVersionKey "LegalCopyright" "Bravolin EDV-Dienstleistungen"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
    SetRegView 64
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "/oname=nu-morvane.exe" "${EXE}"
    File "/oname=nu-morvane-admin.exe" "${ADMIN_EXE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; Every user's logon starts it.
    WriteRegStr HKLM "${RUN_KEY}" "${TITLE}" '"$INSTDIR\nu-morvane.exe"'

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION_TEXT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Bravolin EDV-Dienstleistungen"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\nu-morvane.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ; Standard users may not create files in the root of drive C, so the usage file is
    ; made here, once, and every user may change it; an existing one is kept as it is.
    IfFileExists "${USAGE_FILE}" usage_file_done
        FileOpen $0 "${USAGE_FILE}" w
        FileWrite $0 "[${TITLE}]$\r$\n"
        FileClose $0
    usage_file_done:
    ; S-1-5-32-545 is the local Users group, whatever the system's language.
    nsExec::Exec 'icacls "${USAGE_FILE}" /grant *S-1-5-32-545:M'
    Pop $0
SectionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    DeleteRegValue HKLM "${RUN_KEY}" "${TITLE}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    Delete "$INSTDIR\nu-morvane.exe"
    Delete "$INSTDIR\nu-morvane-admin.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; The usage file holds the parents' settings: it stays.
SectionEnd
