; The Windows installer: puts the VST3 plug-in, the Standalone and the factory
; presets where Windows hosts and users look for them, registers an uninstaller
; that takes exactly those files away again, and upgrades an earlier version in
; place. Written by Debian's makensis (scripts/windows.sh) from the files of the
; zip; the defines come from the command line:
;
;   SETTINGS  installer-settings.nsh (cmake/WindowsPlugin.cmake): PRODUCT, VENDOR,
;             VERSION, PRESET_COUNT, OUTFILE_NAME
;   PRESETS   an .nsh defining the macro FactoryPresets, which inserts a given
;             macro once per factory preset file name (scripts/windows.sh)
;   FILES     the folder holding "<PRODUCT>.vst3", "<PRODUCT>.exe" and Presets\
;   OUTDIR    the folder to write the installer (OUTFILE_NAME) into
;   SIGN      (optional) a command that signs a Windows executable in place, given
;             its path; run on the installer and on the uninstaller inside it.
;             Without it both are left unsigned.

Unicode true
; A 64-bit installer: the organ is 64-bit only, and a 64-bit process sees the
; 64-bit Program Files, Common Files and registry without redirection.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
; The VST3 folder, Program Files and the list of installed programs are the
; system's: writing there needs administrator rights, and nothing else does.
RequestExecutionLevel admin

!include "${SETTINGS}"
!include "${PRESETS}"
!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include WordFunc.nsh
!include FileFunc.nsh

!ifdef SIGN
!finalize '${SIGN} "%1"'
!uninstfinalize '${SIGN} "%1"'
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${VENDOR} ${PRODUCT}"
!define VST3_FOLDER "$COMMONFILES64\VST3"
; Under the current user's Documents, where VST3 hosts list a plug-in's presets.
; $DOCUMENTS means the current user's folder only while the shell context is
; "current" (the default; the Start-menu entry switches it briefly).
!define PRESET_FOLDER "$DOCUMENTS\VST3 Presets\${VENDOR}\${PRODUCT}"
!define UNINSTALLER "Uninstall ${PRODUCT}.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTDIR}/${OUTFILE_NAME}"
InstallDir "$PROGRAMFILES64\${VENDOR}\${PRODUCT}"
BrandingText "${VENDOR} ${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${VENDOR}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "OriginalFilename" "${OUTFILE_NAME}"
VIAddVersionKey "LegalCopyright" "© ${VENDOR}"

; Set in .onInit when an earlier or the same version is installed.
Var UpgradeNote

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT} ${VERSION} by ${VENDOR}: the VST3 plug-in, the standalone program and the ${PRESET_COUNT} factory presets.$UpgradeNote$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} ${VERSION} is installed.$\r$\n$\r$\nLet your DAW rescan its plug-ins: it lists ${PRODUCT} by ${VENDOR} under its instruments, with its presets in the preset browser. The standalone program is in the Start menu.$\r$\n$\r$\nClick Finish to close Setup."
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!macro InstallPreset NAME
    File "${FILES}/Presets/${NAME}"
!macroend

; $1 is the folder the presets were installed into.
!macro RemovePreset NAME
    Delete "$1\${NAME}"
!macroend

Section "VST3 plug-in" SecPlugin
    SetOutPath "${VST3_FOLDER}"
    ; An earlier version's bundle goes first, so that no file of it is left over.
    RMDir /r "${VST3_FOLDER}\${PRODUCT}.vst3"
    File /r "${FILES}/${PRODUCT}.vst3"
SectionEnd

Section "Standalone program" SecProgram
    SetOutPath "$INSTDIR"
    File "${FILES}/${PRODUCT}.exe"
    SetShellVarContext all
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PRODUCT}.exe"
    SetShellVarContext current
SectionEnd

Section "Factory presets" SecPresets
    SetOutPath "${PRESET_FOLDER}"
    !insertmacro FactoryPresets InstallPreset
    WriteRegStr HKLM "${UNINSTALL_KEY}" "PresetFolder" "${PRESET_FOLDER}"
SectionEnd

; Marks the part installed if its section is selected, and adds the size of each
; part that is installed (now or before) to $2.
!macro RecordPart SECTION VALUE
    ${If} ${SectionIsSelected} ${SECTION}
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "${VALUE}" 1
    ${EndIf}
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "${VALUE}"
    ${If} $0 = 1
        SectionGetSize ${SECTION} $0
        IntOp $2 $2 + $0
    ${EndIf}
!macroend

; Records which parts are installed (those of an earlier installation stay
; recorded: their files are still there) and registers the uninstaller.
Section "-Registration"
    CreateDirectory "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    StrCpy $2 0 ; kB
    !insertmacro RecordPart ${SecPlugin} "Plugin"
    !insertmacro RecordPart ${SecProgram} "Program"
    !insertmacro RecordPart ${SecPresets} "Presets"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${UNINSTALLER},0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecPlugin} "The instrument as a VST3 plug-in, in the system's VST3 folder (Common Files\VST3), where every Windows DAW looks."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "The same instrument as a program of its own, for playing without a DAW, with an entry in the Start menu."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecPresets} "The ${PRESET_COUNT} factory registrations as VST3 presets, in Documents\VST3 Presets, where your DAW's preset browser finds them."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Refuses to replace a newer installed version; notes an earlier or the same one,
; which the sections then replace in place.
Function .onInit
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $0 != ""
        ${VersionCompare} "$0" "${VERSION}" $1
        ${If} $1 = 1
            MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} $0 is installed, which is newer than the ${VERSION} this Setup holds. Setup will not replace it: to go back to ${VERSION}, uninstall $0 first." /SD IDOK
            SetErrorLevel 3
            Quit
        ${EndIf}
        StrCpy $UpgradeNote "$\r$\n$\r$\n${PRODUCT} $0 is installed on this computer; Setup will update it in place."
    ${EndIf}
FunctionEnd

; Takes away what the installer put there, part by part as recorded, and no more:
; presets the user saved beside the factory ones stay, with their folder.
Section "Uninstall"
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Plugin"
    ${If} $0 = 1
        RMDir /r "${VST3_FOLDER}\${PRODUCT}.vst3"
        RMDir "${VST3_FOLDER}"
    ${EndIf}

    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Program"
    ${If} $0 = 1
        Delete "$INSTDIR\${PRODUCT}.exe"
        SetShellVarContext all
        Delete "$SMPROGRAMS\${PRODUCT}.lnk"
        SetShellVarContext current
    ${EndIf}

    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "PresetFolder"
    ${If} $1 != ""
        !insertmacro FactoryPresets RemovePreset
        ; Each folder goes only if nothing else is left in it.
        RMDir "$1"
        ${GetParent} "$1" $1
        RMDir "$1"
        ${GetParent} "$1" $1
        RMDir "$1"
    ${EndIf}

    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    ${GetParent} "$INSTDIR" $0
    RMDir "$0"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
