; The Windows installer, made by makensis from the shipped folder (cmake/windows-packaging.cmake):
;     makensis -INPUTCHARSET UTF8 -DVERSION=MAJOR.MINOR -DSTAGE=FOLDER -DOUTFILE=SETUP.exe windows-installer.nsi
; It puts the programs, unlha32.dll and the help page into Program Files\Velkor, adds a
; Start-menu entry and an uninstaller, and registers the uninstaller with Windows. /S installs
; and uninstalls without a window, /D=FOLDER installs elsewhere.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velkor"

Name "Velkor ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Velkor"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

Section
    SetRegView 64
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "${STAGE}\velkor.exe"
    File "${STAGE}\velkor-cli.exe"
    File "${STAGE}\unlha32.dll"
    File "${STAGE}\copyright.txt"
    !if /FileExists "${STAGE}\velkor.html"
        File "${STAGE}\velkor.html"
    !endif
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The programs keep their settings in velkor.ini beside them, and Program Files is not the
    ; users' to write: the file is made here (empty, as good as none) and opened to the
    ; Users group (S-1-5-32-545), so that the options sheet can save it. A settings file
    ; already there from an earlier installation is kept as it is.
    IfFileExists "$INSTDIR\velkor.ini" settings_done
    FileOpen $0 "$INSTDIR\velkor.ini" w
    FileClose $0
    settings_done:
    nsExec::Exec '"$SYSDIR\icacls.exe" "$INSTDIR\velkor.ini" /grant *S-1-5-32-545:M'
    Pop $0

    CreateDirectory "$SMPROGRAMS\Velkor"
    CreateShortcut "$SMPROGRAMS\Velkor\Velkor.lnk" "$INSTDIR\velkor.exe"
    !if /FileExists "${STAGE}\velkor.html"
        CreateShortcut "$SMPROGRAMS\Velkor\Velkor ヘルプ.lnk" "$INSTDIR\velkor.html"
    !endif

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Velkor ${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velkor.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there, and the settings the program keeps beside itself: a file
; of the user's own in the folder keeps the folder too.
Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    Delete "$INSTDIR\velkor.exe"
    Delete "$INSTDIR\velkor-cli.exe"
    Delete "$INSTDIR\unlha32.dll"
    Delete "$INSTDIR\copyright.txt"
    Delete "$INSTDIR\velkor.html"
    Delete "$INSTDIR\velkor.ini"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\Velkor\Velkor.lnk"
    Delete "$SMPROGRAMS\Velkor\Velkor ヘルプ.lnk"
    RMDir "$SMPROGRAMS\Velkor"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
