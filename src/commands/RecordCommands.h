#pragma once

#include "sheets/Sheet.h"

namespace Orvane {

class Workspace;

// The toolbar and menu commands that act on the active sheet's records. Each
// reads the active page number, acts on that sheet (created hidden if needed),
// skips any step that fails and reports nothing.

// "Nouveau": a new blank record, stamped with the session user name.
void newRecord(Workspace& main);
// "Enregistrer": writes the record shown and keeps it on display.
void saveRecord(Workspace& main);
// "Effacer": deletes the current record after a yes/no question.
void deleteRecord(Workspace& main);
// "Rechercher": the records of one customer, by the whole name typed.
void searchCustomer(Workspace& main);
// "En Cours": the records whose closing date is empty.
void openItems(Workspace& main);
// "Voir": the whole table again.
void wholeBase(Workspace& main);
// "Outils" > "Abandonner la saisie": throws away the edit of the active sheet,
// the one way to leave a record whose edit the database keeps refusing.
void abandonEdit(Workspace& main);
// "Fiche" > the moves: what the sheet's own button of that move does, on the
// sheet in front (else on the active sheet when it is shown). Nothing when no
// sheet is shown: a move on a sheet out of sight would store an edit unseen.
void moveRecord(Workspace& main, Sheet::Move move);
// "Imprimer": the image of the active sheet's window, after the printer dialog.
void printActiveSheet(Workspace& main);

} // namespace Orvane
