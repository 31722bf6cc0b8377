; The Windows setup program: dvkova-setup-<version>.exe, made by
; scripts/package-windows.sh with NSIS, which passes
;   VERSION  1.0
;   OUTFILE  where the setup program goes
;   CLI      dvkova-cli.exe as built
;   GUI      dvkova.exe as built, when there is one
;   README   the README, installed as README.txt
;   GUIDE    the user's guide (docs/user-guide.md), installed as user-guide.txt
;   LICENSE  the licence, installed as LICENSE.txt
; It installs into Program Files\DVKova for every user of the machine, puts
; DVKova in the Start menu, and registers its uninstaller in the list of
; installed programs. /S installs, and the uninstaller's /S uninstalls,
; without asking anything.

; A 64-bit setup program for 64-bit programs: it also runs where Windows'
; 32-bit layer is missing (Wine without its 32-bit half).
Target amd64-unicode

!define APP "DVKova"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\DVKova"
!define MENU "$SMPROGRAMS\DVKova"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\DVKova"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The registry entries go to the 64-bit view, where 64-bit programs are listed.
Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "DVKova"
    SetOutPath "$INSTDIR"
    File "/oname=dvkova-cli.exe" "${CLI}"
!ifdef GUI
    File "/oname=dvkova.exe" "${GUI}"
!endif
    File "/oname=README.txt" "${README}"
    File "/oname=user-guide.txt" "${GUIDE}"
    File "/oname=LICENSE.txt" "${LICENSE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateDirectory "${MENU}"
!ifdef GUI
    ; It starts in its own folder, and so keeps its capture file and report
    ; in the user's Documents\DVKova.
    CreateShortcut "${MENU}\DVKova.lnk" "$INSTDIR\dvkova.exe"
!endif
    ; A console program: the entry opens a console where it has said how it is used.
    CreateShortcut "${MENU}\DVKova command line.lnk" "$SYSDIR\cmd.exe" \
        '/k "$INSTDIR\dvkova-cli.exe" --help' "$INSTDIR\dvkova-cli.exe"
    CreateShortcut "${MENU}\Read me.lnk" "$INSTDIR\README.txt"
    CreateShortcut "${MENU}\User guide.lnk" "$INSTDIR\user-guide.txt"
    CreateShortcut "${MENU}\Uninstall DVKova.lnk" "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The DVKova developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
!ifdef GUI
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\dvkova.exe"
!else
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\dvkova-cli.exe"
!endif
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the setup program put there: the settings in %APPDATA%\dvkova
; and a technician's capture, report and log files are the technician's.
Section "Uninstall"
    Delete "$INSTDIR\dvkova-cli.exe"
    Delete "$INSTDIR\dvkova.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\user-guide.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "${MENU}\DVKova.lnk"
    Delete "${MENU}\DVKova command line.lnk"
    Delete "${MENU}\Read me.lnk"
    Delete "${MENU}\User guide.lnk"
    Delete "${MENU}\Uninstall DVKova.lnk"
    RMDir "${MENU}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
