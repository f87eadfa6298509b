; The Windows installer of both programs, built by make-setup.sh beside it
; from the files that scripts/package-windows.sh stages for the zip. Its
; defines come from there:
;   VERSION        the project's version, shown and registered
;   VERSION4       the same in four numbers, for the installer's own resource
;   OUTFILE        the installer to write
;   FILES_INSTALL  the generated File lines, folder by folder
;   FILES_REMOVE   the generated Delete lines for the same files
;   FOLDERS_REMOVE the generated RMDir lines for their folders, deepest first
;   SIZE_KB        what the files take, for the list of installed programs
;   ICON           the programs' icon
;
; Per machine (an administrator, the default; /AllUsers) into
; $PROGRAMFILES64\OrvaneControl, or per user (/CurrentUser, a standard user,
; or chosen on the first page) into $LOCALAPPDATA\Programs\OrvaneControl;
; /S and /D= as in any installer of this kind.
;
; Exit codes, of the installer and the uninstaller alike: 0 done, 1 cancelled
; by the operator, 2 any other failure, 3 a program of the package runs from
; the folder (nothing changed), and of the installer 4 when the uninstaller
; of the installed version failed. The uninstaller is registered to run in
; place (_?=), so that its exit code is its result: run without it, it goes
; on from a copy of its own in the temporary folder and its start returns 0
; at once.

Unicode true
Target amd64-unicode
; Quick to build and to unpack; the DLLs hardly shrink further with lzma.
SetCompressor zlib
ManifestDPIAware true

!include x64.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT OrvaneControl
!define PUBLISHER "OrvaneControl developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"
!define SIM_SHORTCUT "${PRODUCT} simulator (no hardware).lnk"

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} Setup"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion ${VERSION4}
VIFileVersion ${VERSION4}
VIAddVersionKey /LANG=1033 ProductName "${PRODUCT}"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileDescription "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=1033 LegalCopyright "Copyright (C) 2026 the ${PUBLISHER}"

; An administrator is asked once for elevation and installs for everyone; a
; standard user installs for themselves without being asked.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
; Without an option the mode is that of an installation already there, so
; that an upgrade replaces it rather than adding a second one.
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME InstallLocation
!define MULTIUSER_INSTALLMODE_FUNCTION ModeChosen
!include MultiUser.nsh
!include MUI2.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT} ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_TEXT "No GPIB driver comes with ${PRODUCT}. To drive a real controller, orvane-control needs one of:$\r$\n$\r$\n\
- the NI-488.2 driver (64-bit) for your GPIB board, with the board configured as $\"GPIB0$\";$\r$\n\
- a VISA library that drives your GPIB interface (start it with --visa);$\r$\n\
- a GPIB adapter on a serial port or the network, or a LAN/GPIB gateway (start it with --adapter).$\r$\n$\r$\n\
$\"${PRODUCT} simulator (no hardware)$\" in the Start menu is the same panel on a simulated bus: it runs without any of them."
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE English

; The folder given with /D=, which the mode's default must not replace.
Var DirGiven

Function .onInit
    StrCpy $DirGiven $INSTDIR
    !insertmacro MULTIUSER_INIT
FunctionEnd

; Set when a newer installer runs the uninstaller (/Upgrade): that installer
; removes the uninstaller's file itself once it has ended.
Var Upgrade

Function un.onInit
    ${un.GetParameters} $0
    ClearErrors
    ${un.GetOptions} $0 /FinishRemoval $1
    ${IfNot} ${Errors}
        Call un.FinishRemoval
        Quit
    ${EndIf}
    ClearErrors
    ${un.GetOptions} $0 /Upgrade $1
    ${IfNot} ${Errors}
        StrCpy $Upgrade 1
    ${EndIf}
    !insertmacro MULTIUSER_UNINIT
FunctionEnd

; Called whenever the mode is set, after it has set its default folder.
Function ModeChosen
    ${If} $DirGiven != ""
        StrCpy $INSTDIR $DirGiven
    ${Else}
        ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" InstallLocation
        ${If} $0 != ""
            StrCpy $INSTDIR $0
        ${EndIf}
    ${EndIf}
FunctionEnd

; A program that runs holds its file open for execution, and Windows then
; refuses to open it for writing: what would fail halfway through the copy
; or the removal fails here, before anything changed. The operator closes the
; panel (it sends Stop first), or ends the console; this never ends either.
; $R0 is the folder.
!macro ENSURE_CLOSED UN
Function ${UN}EnsureClosed
    Push $0
    Push $1
    retry:
    StrCpy $1 ""
    ${If} ${FileExists} "$R0\orvane-control.exe"
        ClearErrors
        FileOpen $0 "$R0\orvane-control.exe" a
        ${If} ${Errors}
            StrCpy $1 "orvane-control.exe"
        ${Else}
            FileClose $0
        ${EndIf}
    ${EndIf}
    ${If} ${FileExists} "$R0\orvane-control-sim.exe"
        ClearErrors
        FileOpen $0 "$R0\orvane-control-sim.exe" a
        ${If} ${Errors}
            StrCpy $1 "$1 orvane-control-sim.exe"
        ${Else}
            FileClose $0
        ${EndIf}
    ${EndIf}
    ${If} ${FileExists} "$R0\orvane-gpib.exe"
        ClearErrors
        FileOpen $0 "$R0\orvane-gpib.exe" a
        ${If} ${Errors}
            StrCpy $1 "$1 orvane-gpib.exe"
        ${Else}
            FileClose $0
        ${EndIf}
    ${EndIf}
    ${If} $1 != ""
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "${PRODUCT} is running ($1 in $R0).$\r$\n$\r$\nClose its windows (Close on the panel sends Stop first) and end orvane-gpib.exe (Ctrl+C sends Stop first), then choose Retry." \
            /SD IDCANCEL IDRETRY retry
        DetailPrint "${PRODUCT} is running in $R0: nothing was changed"
        SetErrorLevel 3
        Quit
    ${EndIf}
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro ENSURE_CLOSED ""
!insertmacro ENSURE_CLOSED "un."

; An installed version, older or the same, leaves through its own
; uninstaller first, so that no file of it stays beside the new ones. It is
; run in place (_?=) and waited for; its own file goes after.
Function RemoveInstalled
    ReadRegStr $R1 SHCTX "${UNINSTALL_KEY}" InstallLocation
    ${If} $R1 == ""
    ${OrIfNot} ${FileExists} "$R1\uninstall.exe"
        Return
    ${EndIf}
    StrCpy $R0 $R1
    Call EnsureClosed
    ReadRegStr $R2 SHCTX "${UNINSTALL_KEY}" DisplayVersion
    DetailPrint "Removing ${PRODUCT} $R2 from $R1"
    ClearErrors
    ExecWait '"$R1\uninstall.exe" /S /$MultiUser.InstallMode /Upgrade _?=$R1' $0
    ${If} ${Errors}
    ${OrIf} $0 != 0
        MessageBox MB_OK|MB_ICONSTOP "The uninstaller of ${PRODUCT} $R2 in $R1 failed ($0). Uninstall it, then run this installer again." /SD IDOK
        SetErrorLevel 4
        Quit
    ${EndIf}
    Delete "$R1\uninstall.exe"
    RMDir "$R1"
FunctionEnd

Section "${PRODUCT} and its simulator" SecMain
    SectionIn RO
    StrCpy $R0 $INSTDIR
    Call EnsureClosed
    Call RemoveInstalled

    !include "${FILES_INSTALL}"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateDirectory "${MENU_FOLDER}"
    CreateShortcut "${MENU_FOLDER}\${PRODUCT}.lnk" "$INSTDIR\orvane-control.exe" "" "$INSTDIR\orvane-control.exe" 0 \
        SW_SHOWNORMAL "" "Drive a Velmora stage controller over GPIB"
    ; In its console window, the simulator shows every transfer as it happens.
    CreateShortcut "${MENU_FOLDER}\${SIM_SHORTCUT}" "$INSTDIR\orvane-control-sim.exe" "--trace" "$INSTDIR\orvane-control-sim.exe" 0 \
        SW_SHOWNORMAL "" "The panel on a simulated bus and controller, without hardware"

    WriteRegStr SHCTX "${UNINSTALL_KEY}" DisplayName "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\orvane-control.exe,0"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
    ; In place, so that whoever runs them gets the uninstaller's own result;
    ; _?= goes last, the folder unquoted.
    WriteRegStr SHCTX "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode _?=$INSTDIR'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S _?=$INSTDIR'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" EstimatedSize ${SIZE_KB}
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" NoModify 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" NoRepair 1
SectionEnd

Section /o "Shortcut on the desktop" SecDesktop
    CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\orvane-control.exe" "" "$INSTDIR\orvane-control.exe" 0
SectionEnd

; Only what the installer put there goes: a trace the operator saved in the
; folder stays, and the folder with it.
Section "Uninstall"
    StrCpy $R0 $INSTDIR
    Call un.EnsureClosed

    ; A file that another program holds open stays: the key, the shortcuts
    ; and the uninstaller stay with it, so that a second run can finish.
    ClearErrors
    !include "${FILES_REMOVE}"
    ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "A file of ${PRODUCT} in $INSTDIR could not be removed: another program may hold it open.$\r$\n$\r$\nClose it, then uninstall again." /SD IDOK
        Abort "A file in $INSTDIR could not be removed"
    ${EndIf}
    !include "${FOLDERS_REMOVE}"

    Delete "${MENU_FOLDER}\${PRODUCT}.lnk"
    Delete "${MENU_FOLDER}\${SIM_SHORTCUT}"
    RMDir "${MENU_FOLDER}"
    Delete "$DESKTOP\${PRODUCT}.lnk"

    DeleteRegKey SHCTX "${UNINSTALL_KEY}"

    ; Run in place, the uninstaller's file is this program's, which Windows
    ; lets go only when it ends: then a copy in the temporary folder removes
    ; it, and the folder (un.onUninstSuccess).
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd

Function un.onUninstSuccess
    ${If} $Upgrade == ""
    ${AndIf} ${FileExists} "$INSTDIR\uninstall.exe"
        GetTempFileName $0
        CopyFiles /SILENT "$EXEPATH" "$0"
        Exec '"$0" /FinishRemoval _?=$INSTDIR'
    ${EndIf}
FunctionEnd

; The copy: waits for the uninstaller's end, that is for its file to be
; free, then removes it and the folder when nothing else is left in it. It
; gives up after a minute, when that uninstaller has not ended.
Function un.FinishRemoval
    ${For} $0 1 1200
        Delete "$INSTDIR\uninstall.exe"
        ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
            ${Break}
        ${EndIf}
        Sleep 50
    ${Next}
    RMDir "$INSTDIR"
    ; The copy itself goes at the next start of Windows.
    Delete /REBOOTOK "$EXEPATH"
FunctionEnd
