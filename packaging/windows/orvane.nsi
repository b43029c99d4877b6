; The Windows installer of Orvane, made by packaging/windows/make-installer (which
; passes the defines below) from the folder that scripts/windows installs.
;
; Per user, without administrator rights: the programs go to
; %LOCALAPPDATA%\Programs\Orvane (a page lets the user choose another folder), a
; Start-menu entry "Orvane" and an entry in the installed programs (HKCU) with its
; uninstaller. After copying, orvane-db first-run makes the demo registers under
; %LOCALAPPDATA%\orvane and stores their paths in %APPDATA%\orvane unless paths are
; stored already. The uninstaller removes the files, the entry and the shortcut the
; installer made, one by one, and never the user's settings or registers, even when
; they were put in the program's folder.
;
; Defines: VERSION (3.0.0), FILES and UNFILES (the lists of the packed folder's files
; to install and to remove), SIZE_KB, OUTFILE. Other files are
; named relative to this one (makensis works in its folder).

Unicode true
; 64-bit only, like the programs it holds.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS all

!include MUI2.nsh
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane"
!define UNINSTALLER "uninstall.exe"
!define PUBLISHER "Orvane"

Name "Orvane"
Caption "Installation d'Orvane ${VERSION}"
UninstallCaption "Désinstallation d'Orvane"
BrandingText "Orvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Orvane"
; An upgrade goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1036 "ProductName" "Orvane"
VIAddVersionKey /LANG=1036 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1036 "FileDescription" "Installation d'Orvane ${VERSION}"
VIAddVersionKey /LANG=1036 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "../orvane.ico"
!define MUI_UNICON "../orvane.ico"
; Orvane's icon on the welcome and finish pages, made from orvane-128.png (kept in the
; tree, like that picture, so that packaging needs no image tools):
;   convert -size 164x314 gradient:'#eef3f7'-'#c9d7e3' \( orvane-128.png -resize 112x112 \) \
;     -gravity center -geometry +0-40 -composite -type Palette -colors 256 BMP3:windows/welcome.bmp
!define MUI_WELCOMEFINISHPAGE_BITMAP "welcome.bmp"
!define MUI_ABORTWARNING
!define MUI_ABORTWARNING_TEXT "Voulez-vous vraiment quitter l'installation d'Orvane ?"
!define MUI_UNABORTWARNING

!define MUI_WELCOMEPAGE_TITLE "Installation d'Orvane ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Orvane tient les registres du service après-vente : retours, prêts, appels, locations et ventes.$\r$\n$\r$\nIl s'installe pour vous seul, sans droits d'administrateur. Vos réglages et vos registres sont conservés, ceux d'une version précédente aussi.$\r$\n$\r$\nFermez Orvane s'il est ouvert, puis cliquez sur Suivant."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_SUBTEXT "Veuillez patienter pendant l'installation d'Orvane."
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Orvane est installé"
!define MUI_FINISHPAGE_TEXT "Orvane se lance depuis le menu Démarrer.$\r$\n$\r$\nIl ouvre d'abord des registres de démonstration, sauf si vous aviez déjà les vôtres, qui se choisissent dans le menu « option », « Option », page « Général »."
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_RUN "$INSTDIR\orvane.exe"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_HEADER_SUBTEXT "Veuillez patienter pendant la désinstallation d'Orvane."
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "French"

; A running program holds its files: Windows refuses to replace or delete them, and a
; silent install would skip them and leave a mix of two versions. Each program is
; opened for writing (and left unchanged) until both are free or the user gives up;
; giving up ends the install with exit code 2 and nothing changed.
!macro RequireClosed
  ${Do}
    StrCpy $1 ""
    ${If} ${FileExists} "$INSTDIR\orvane.exe"
      ClearErrors
      FileOpen $0 "$INSTDIR\orvane.exe" a
      ${If} ${Errors}
        StrCpy $1 "Orvane"
      ${Else}
        FileClose $0
      ${EndIf}
    ${EndIf}
    ${If} $1 == ""
    ${AndIf} ${FileExists} "$INSTDIR\orvane-db.exe"
      ClearErrors
      FileOpen $0 "$INSTDIR\orvane-db.exe" a
      ${If} ${Errors}
        StrCpy $1 "orvane-db"
      ${Else}
        FileClose $0
      ${EndIf}
    ${EndIf}
    ${If} $1 == ""
      ${Break}
    ${EndIf}
    DetailPrint "$1 est ouvert (dossier $INSTDIR)."
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$1 est ouvert : ses fichiers sont en cours d'utilisation.$\r$\n$\r$\nFermez-le, puis cliquez sur Réessayer." /SD IDCANCEL IDRETRY`
      Abort "$1 est ouvert : rien n'a été changé."
    ${EndIf}
  ${Loop}
!macroend

Section "Orvane"
  SetDetailsPrint both
  !insertmacro RequireClosed
  ; The files one by one (FILES): an upgrade replaces them in place.
  ClearErrors
  !include "${FILES}"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "Des fichiers d'Orvane n'ont pas pu être écrits dans $INSTDIR (voir le détail). Fermez Orvane et relancez l'installation." /SD IDOK
    Abort "Des fichiers d'Orvane n'ont pas pu être écrits."
  ${EndIf}
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The Start-menu entry; its working folder is the program's (SetOutPath).
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\Orvane.lnk" "$INSTDIR\orvane.exe" "" "$INSTDIR\orvane.exe" 0 \
    SW_SHOWNORMAL "" "Registres du service après-vente"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Orvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvane.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ; The demo registers and the settings naming them, as the user who installs. An
  ; install that already has registers (settings stored, or c:\orvanev3's files) keeps
  ; them. A failure leaves Orvane installed: it asks for the registers at start.
  DetailPrint "Registres de démonstration et réglages (orvane-db first-run)"
  nsExec::ExecToLog '"$INSTDIR\orvane-db.exe" first-run'
  Pop $0
  ${If} $0 != 0
    DetailPrint "orvane-db first-run a échoué ($0) : les registres de démonstration manquent."
    MessageBox MB_OK|MB_ICONEXCLAMATION "Orvane est installé, mais les registres de démonstration n'ont pas pu être créés (voir le détail). Orvane demandera où sont vos registres." /SD IDOK
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetDetailsPrint both
  !insertmacro RequireClosed
  ; Only what the installer put (UNFILES, then the folders if they are empty): the
  ; folder may hold the user's own files.
  !include "${UNFILES}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    DetailPrint "$INSTDIR est gardé : il contient d'autres fichiers que ceux d'Orvane."
  ${EndIf}
  ; The folder and the key that hold per-user programs' files and entries go too if the
  ; installer made them: only when nothing else is in them.
  RMDir "$LOCALAPPDATA\Programs"
  Delete "$SMPROGRAMS\Orvane.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey /ifempty /ifnovalues HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"
SectionEnd
