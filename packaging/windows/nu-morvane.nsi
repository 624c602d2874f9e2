; The Windows installer: nu-morvane.exe under Program Files, started at every user's
; logon, the parents' tool nu-morvane-admin.exe beside it, and an uninstaller that
; removes both but leaves C:\Nubrix.ini with the parents' settings. Built by
; scripts/make-installer.sh, which passes EXE, ADMIN_EXE, OUTFILE,
; VERSION_TEXT, VERSION_QUAD, TITLE and TRADEMARK from cmake/AppInfo.cmake.
;
; The program always runs (it starts at every logon) and has no exit command, and a
; running exe can be neither replaced nor removed. So installer and uninstaller first end
; every running copy, of every user, from outside; that loses nothing, as the usage file
; is always as the last tick left it. Then they wait until the files can go.
Unicode true
Target amd64-unicode
RequestExecutionLevel admin
SetCompressor /SOLID lzma
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${TITLE}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define USAGE_FILE "C:\${TRADEMARK}.ini"
!define PROGRAM_EXE "nu-morvane.exe"
!define ADMIN_EXE_NAME "nu-morvane-admin.exe"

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

LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\German.nlf"
LangString STILL_RUNNING ${LANG_ENGLISH} "The files of ${TITLE} in $INSTDIR cannot be \
changed: ${TITLE} or another program still has ${PROGRAM_EXE} or ${ADMIN_EXE_NAME} open.\
$\r$\n$\r$\nClose that program. Retry ends ${TITLE} once more and tries again."
LangString STILL_RUNNING ${LANG_GERMAN} "Die Dateien von ${TITLE} in $INSTDIR lassen sich \
nicht ändern: ${TITLE} oder ein anderes Programm hat ${PROGRAM_EXE} oder ${ADMIN_EXE_NAME} \
noch geöffnet.$\r$\n$\r$\nBitte das Programm schließen. „Wiederholen“ beendet ${TITLE} \
noch einmal und versucht es wieder."

; Ends every copy of the program and of the parents' tool, in all sessions, and removes
; both files, waiting until they are gone: up to 10 s by the clock, ending copies again
; every 2 s meanwhile, as a logon may start one. If they stay, interactively the user may
; try again or cancel; a silent run cancels with exit status 2.
!macro END_COPIES_AND_REMOVE un
Function ${un}EndCopiesAndRemove
    Push $R0
    Push $R1
    again:
        System::Call 'kernel32::GetTickCount() i.R0'
    end_copies:
        System::Call 'kernel32::GetTickCount() i.R1'
        nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM ${PROGRAM_EXE}'
        Pop $0
        nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM ${ADMIN_EXE_NAME}'
        Pop $0
    remove:
        Delete "$INSTDIR\${PROGRAM_EXE}"
        Delete "$INSTDIR\${ADMIN_EXE_NAME}"
        ${IfNot} ${FileExists} "$INSTDIR\${PROGRAM_EXE}"
        ${AndIfNot} ${FileExists} "$INSTDIR\${ADMIN_EXE_NAME}"
            Pop $R1
            Pop $R0
            Return
        ${EndIf}
        System::Call 'kernel32::GetTickCount() i.r0'
        IntOp $1 $0 - $R0
        ${If} $1 < 10000
            Sleep 100
            IntOp $1 $0 - $R1
            IntCmp $1 2000 end_copies remove end_copies
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(STILL_RUNNING)" /SD IDCANCEL IDRETRY again
        Pop $R1
        Pop $R0
        SetErrorLevel 2
        Abort
FunctionEnd
!macroend
!insertmacro END_COPIES_AND_REMOVE ""
!insertmacro END_COPIES_AND_REMOVE "un."

Section "Install"
    SetRegView 64
    SetShellVarContext all
    Call EndCopiesAndRemove
    SetOutPath "$INSTDIR"
    File "/oname=${PROGRAM_EXE}" "${EXE}"
    File "/oname=${ADMIN_EXE_NAME}" "${ADMIN_EXE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; Every user's logon starts it.
    WriteRegStr HKLM "${RUN_KEY}" "${TITLE}" '"$INSTDIR\${PROGRAM_EXE}"'

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION_TEXT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Bravolin EDV-Dienstleistungen"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${PROGRAM_EXE}"'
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

    ; Counting goes on at once for the user who ran the installer, silent or not; the
    ; other users' copies come back at their next logon. Not in session 0, where services
    ; and deployment tools run the installer and no one is logged on.
    System::Call 'kernel32::GetCurrentProcessId() i.r0'
    System::Call 'kernel32::ProcessIdToSessionId(i r0, *i -1 r1) i.r2'
    ${If} $2 = 0
    ${OrIf} $1 <> 0
        Exec '"$INSTDIR\${PROGRAM_EXE}"'
    ${EndIf}
SectionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    Call un.EndCopiesAndRemove
    DeleteRegValue HKLM "${RUN_KEY}" "${TITLE}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; The usage file holds the parents' settings: it stays.
SectionEnd
