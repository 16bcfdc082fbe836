; The Windows installer of Morva, built with NSIS (makensis) on Linux or Windows:
;   makensis -DVERSION=0.7.2 -DSOURCE=<folder with morva.exe and the texts> -DOUTFILE=<exe> morva.nsi
; A per-user install without administrator rights: the program goes to
; %LOCALAPPDATA%\Programs\Morva, a Start menu entry and an entry in the user's list of
; installed programs are made. The uninstaller removes what the installer put there and
; leaves the history (%LOCALAPPDATA%\Brambleway) unless asked: the page's check box, or
; /REMOVEHISTORY on its command line in silent mode (/S).
; Morva is a 64-bit program; so is its installer.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef SOURCE
  !error "SOURCE is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "morva-${VERSION}-setup.exe"
!endif

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Morva"

Name "Morva ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Morva"
InstallDirRegKey HKCU "Software\Brambleway\Morva" "InstallDir"
BrandingText "Morva ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Morva"
VIAddVersionKey "CompanyName" "Brambleway"
VIAddVersionKey "FileDescription" "Morva installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "The Morva developers (MIT); Qt (LGPL 3)"

!define MUI_FINISHPAGE_RUN "$INSTDIR\morva.exe"
!insertmacro MUI_PAGE_LICENSE "${SOURCE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Section "Morva" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${SOURCE}\morva.exe"
  File "${SOURCE}\README.txt"
  File "${SOURCE}\LICENSE.txt"
  File "${SOURCE}\QT-LICENSE.txt"
  File "${SOURCE}\LGPL-3.txt"
  File "${SOURCE}\GPL-3.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Morva.lnk" "$INSTDIR\morva.exe"
  WriteRegStr HKCU "Software\Brambleway\Morva" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Morva"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Brambleway"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\morva.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "un.Morva" UnSecMain
  SectionIn RO
  Delete "$SMPROGRAMS\Morva.lnk"
  Delete "$INSTDIR\morva.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\QT-LICENSE.txt"
  Delete "$INSTDIR\LGPL-3.txt"
  Delete "$INSTDIR\GPL-3.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: whatever the user put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Brambleway\Morva"
  DeleteRegKey /ifempty HKCU "Software\Brambleway"
SectionEnd

; Unchecked: the history and settings stay for a later install.
Section /o "un.History and settings" UnSecHistory
  Delete "$LOCALAPPDATA\Brambleway\morva_store.xml"
  Delete "$LOCALAPPDATA\Brambleway\morva_store.lock"
  RMDir "$LOCALAPPDATA\Brambleway"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEHISTORY" $1
  IfErrors +2 0
    SectionSetFlags ${UnSecHistory} ${SF_SELECTED}
FunctionEnd
