<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>QObject</name>
    <message>
        <source>Tyyliä &apos;%1&apos; ei löydy.</source>
        <translation>Style &apos;%1&apos; not found.</translation>
    </message>
</context>
<context>
    <name>TAbout</name>
    <message>
        <source>Tietoja ohjelmasta</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Tikla Etäleimaus</source>
        <translation>Tikla Time Clock</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TChangePasswordDlg</name>
    <message>
        <source>Vaihda salasana</source>
        <translation>Change password</translation>
    </message>
    <message>
        <source>Salasanat eivät täsmää</source>
        <translation>The passwords do not match</translation>
    </message>
    <message>
        <source>Vanha salasana</source>
        <translation>Old password</translation>
    </message>
    <message>
        <source>Uusi salasana</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>Vahvista salasana</source>
        <translation>Confirm password</translation>
    </message>
    <message>
        <source>Vaihda</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Väärä salasana tai uusi salasana on virheellinen.</source>
        <translation>Wrong password, or the new password is not valid.</translation>
    </message>
    <message>
        <source>Salasana vaihdettu.</source>
        <translation>Password changed.</translation>
    </message>
</context>
<context>
    <name>TDateTimePickerEx</name>
    <message>
        <source>Tänään: %1</source>
        <translation>Today: %1</translation>
    </message>
</context>
<context>
    <name>TDownloadForm</name>
    <message>
        <source>Ladataan...</source>
        <translation>Downloading...</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Raportin lataus epäonnistui.</source>
        <translation>The report could not be downloaded.</translation>
    </message>
    <message>
        <source>Raportti tallennettiin tiedostoon %1, mutta sitä ei voitu avata.</source>
        <translation>The report was saved to the file %1, but it could not be opened.</translation>
    </message>
    <message>
        <source>Valitulta ajalta ei ole raporttia.</source>
        <translation>There is no report for the chosen period.</translation>
    </message>
</context>
<context>
    <name>TLoginView</name>
    <message>
        <source>Tyyliä &apos;%1&apos; ei löydy.</source>
        <translation>Style &apos;%1&apos; not found.</translation>
    </message>
    <message>
        <source>Kirjautuminen VILO työajanseurantaan</source>
        <translation>Log in to VILO time tracking</translation>
    </message>
    <message>
        <source>Portti</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>portti:</source>
        <translation>port:</translation>
    </message>
    <message>
        <source>sähköpostiosoite</source>
        <translation>email address</translation>
    </message>
    <message>
        <source>Muista kirjautuminen</source>
        <translation>Remember login</translation>
    </message>
    <message>
        <source>VILO palvelin:</source>
        <translation>VILO server:</translation>
    </message>
    <message>
        <source>Käyttäjätunnus:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>Salasana:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Uusi salasanasi</source>
        <translation>Reset password</translation>
    </message>
    <message>
        <source>Yhdistä</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Yhdistetään...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Palvelin katkaisi yhteyden.</source>
        <translation>The server closed the connection.</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen %1.</source>
        <translation>No connection to the server %1.</translation>
    </message>
    <message>
        <source>Palvelimeen %1 ei saada yhteyttä.</source>
        <translation>Cannot connect to the server %1.</translation>
    </message>
    <message>
        <source>Palvelimeen %1 ei saada yhteyttä (Virhe: %2).</source>
        <translation>Cannot connect to the server %1 (Error: %2).</translation>
    </message>
    <message>
        <source>Käyttäjätunnus tai salasana ei kelpaa.</source>
        <translation>The user name or password is not valid.</translation>
    </message>
    <message>
        <source>Yhteysvirhe.</source>
        <translation>Connection error.</translation>
    </message>
    <message>
        <source>Ei käyttöoikeutta.</source>
        <translation>Access denied.</translation>
    </message>
    <message>
        <source>Etävirhe (Koodi: %1).</source>
        <translation>Remote error (Code: %1).</translation>
    </message>
    <message>
        <source>Anna sähköpostiosoitteesi</source>
        <translation>Enter your email address</translation>
    </message>
    <message>
        <source>Sähköposti</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Uusi salasana lähetetty osoitteeseen %1.</source>
        <translation>A new password was sent to %1.</translation>
    </message>
    <message>
        <source>Salasanan lähetys ei onnistunut. Sähköpostiosoitetta ei löytynyt</source>
        <translation>The password could not be sent. The email address was not found</translation>
    </message>
    <message>
        <source>&apos;%1&apos; ei ole kelvollinen kokonaisluku.</source>
        <translation>&apos;%1&apos; is not a valid integer.</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Tikla Etäleimaus</source>
        <translation>Tikla Time Clock</translation>
    </message>
    <message>
        <source>Asetustiedostoa %1 ei voi lukea: %2</source>
        <translation>Cannot read the settings file %1: %2</translation>
    </message>
    <message>
        <source>Asetustiedostoon %1 ei voi kirjoittaa: %2</source>
        <translation>Cannot write the settings file %1: %2</translation>
    </message>
    <message>
        <source>Leimausten muokkaus</source>
        <translation>Edit stamps</translation>
    </message>
    <message>
        <source>Työaikaraportti</source>
        <translation>Work-time report</translation>
    </message>
    <message>
        <source>Tulevat poissaolot</source>
        <translation>Upcoming absences</translation>
    </message>
    <message>
        <source>Lisää palkkatapahtuma</source>
        <translation>Add salary event</translation>
    </message>
    <message>
        <source>Viesti läsnäolotauluun</source>
        <translation>Board message</translation>
    </message>
    <message>
        <source>Työvuorolista</source>
        <translation>Shift list</translation>
    </message>
    <message>
        <source>Ilmoita poissaolo</source>
        <translation>Report absence</translation>
    </message>
    <message>
        <source>Ohjelman asetukset</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Lopeta</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Kirjaudu ulos</source>
        <translation>Log out</translation>
    </message>
    <message>
        <source>Tietoja ohjelmasta</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Avaa käyttöohjeet</source>
        <translation>Open user guide</translation>
    </message>
    <message>
        <source>Päivitä ohjelma</source>
        <translation>Update program</translation>
    </message>
    <message>
        <source>TALLENNA</source>
        <translation>SAVE</translation>
    </message>
    <message>
        <source>LOPETA KOHDENNUS</source>
        <translation>END ALLOCATION</translation>
    </message>
    <message>
        <source>KOHDENNUS VALMIS</source>
        <translation>ALLOCATION DONE</translation>
    </message>
    <message>
        <source>Ohjelmisto päivitys|Päivitys ladattavissa</source>
        <translation>Software update|An update is available</translation>
    </message>
    <message>
        <source>Toiminnot</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>TIEDOT</source>
        <translation>DETAILS</translation>
    </message>
    <message>
        <source>Nimi:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Saldo:</source>
        <translation>Balance:</translation>
    </message>
    <message>
        <source>Päivän saldo:</source>
        <translation>Today&apos;s balance:</translation>
    </message>
    <message>
        <source>Päivää jäljellä:</source>
        <translation>Left today:</translation>
    </message>
    <message>
        <source>Työaikapankki:</source>
        <translation>Work-time bank:</translation>
    </message>
    <message>
        <source>Työaikapankki|Työaikapankin saldo</source>
        <translation>Work-time bank|Balance of the work-time bank</translation>
    </message>
    <message>
        <source>Päivitä</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Yhdistä</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Päivitä|Päivitä tiedot palvelimelta</source>
        <translation>Refresh|Refresh the figures from the server</translation>
    </message>
    <message>
        <source>TYÖAIKA</source>
        <translation>WORK TIME</translation>
    </message>
    <message>
        <source>Valitse syykoodi</source>
        <translation>Choose a reason code</translation>
    </message>
    <message>
        <source>Syykoodi|Valitse syykoodi</source>
        <translation>Reason code|Choose a reason code</translation>
    </message>
    <message>
        <source>Kaksoiskoodi|Valitse kaksoiskoodi</source>
        <translation>Double code|Choose a double code</translation>
    </message>
    <message>
        <source>Paluuaika|Valitse päivämäärä</source>
        <translation>Return time|Choose the date</translation>
    </message>
    <message>
        <source>Paluuaika</source>
        <translation>Return time</translation>
    </message>
    <message>
        <source>Paluuaika|Valitse kellonaika</source>
        <translation>Return time|Choose the time</translation>
    </message>
    <message>
        <source>LEIMAA</source>
        <translation>STAMP</translation>
    </message>
    <message>
        <source>Leimaa|Tallenna työaikaleimaus</source>
        <translation>Stamp|Save a work-time stamp</translation>
    </message>
    <message>
        <source>Syykoodi:</source>
        <translation>Reason code:</translation>
    </message>
    <message>
        <source>Kaksoiskoodi:</source>
        <translation>Double code:</translation>
    </message>
    <message>
        <source>Paluuaika:</source>
        <translation>Return time:</translation>
    </message>
    <message>
        <source>KOHDENNUS</source>
        <translation>ALLOCATION</translation>
    </message>
    <message>
        <source>Valitse kohdennus</source>
        <translation>Choose a target</translation>
    </message>
    <message>
        <source>Kohdennus|Valitse kohdennus</source>
        <translation>Allocation|Choose a target</translation>
    </message>
    <message>
        <source>SELAA</source>
        <translation>BROWSE</translation>
    </message>
    <message>
        <source>Selaa|Selaa kohdennuksia.</source>
        <translation>Browse|Browse allocation targets.</translation>
    </message>
    <message>
        <source>Kommentti</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Kommentti|Kirjoita kommentti. Näkyy raportilla.</source>
        <translation>Comment|Write a comment. It shows on the report.</translation>
    </message>
    <message>
        <source>Määrä</source>
        <translation>Amount</translation>
    </message>
    <message>
        <source>Määrä|Kirjoita määrä. Näkyy raportilla.</source>
        <translation>Amount|Write an amount. It shows on the report.</translation>
    </message>
    <message>
        <source>Tallenna|Tallenna kohdennus</source>
        <translation>Save|Save the allocation</translation>
    </message>
    <message>
        <source>Lopeta|Lopeta kohdennus</source>
        <translation>End|End the allocation</translation>
    </message>
    <message>
        <source>Valmis|Kohdennus valmis</source>
        <translation>Done|Allocation done</translation>
    </message>
    <message>
        <source>Kohdennus:</source>
        <translation>Allocation:</translation>
    </message>
    <message>
        <source>Kommentti:</source>
        <translation>Comment:</translation>
    </message>
    <message>
        <source>Määrä:</source>
        <translation>Amount:</translation>
    </message>
    <message>
        <source>LEIMAUSTIEDOT</source>
        <translation>STAMP DETAILS</translation>
    </message>
    <message>
        <source>Työaikaleimaus|Viimeisimmän työaikaleimaukset kellonaika ja päivämäärä</source>
        <translation>Work-time stamp|Time and date of the latest work-time stamp</translation>
    </message>
    <message>
        <source>Viesti|Viimeisin viesti</source>
        <translation>Message|The latest message</translation>
    </message>
    <message>
        <source>Kohdennus|Edellinen kohdennus</source>
        <translation>Allocation|The previous allocation</translation>
    </message>
    <message>
        <source>Aika|Edellisen kohdennuksen kellonaika ja päivämäärä</source>
        <translation>Time|Time and date of the previous allocation</translation>
    </message>
    <message>
        <source>Kommentti|Edellisen kohdennuksen komentti</source>
        <translation>Comment|Comment of the previous allocation</translation>
    </message>
    <message>
        <source>Määrä|Edellisen kohdennuksen määrä</source>
        <translation>Amount|Amount of the previous allocation</translation>
    </message>
    <message>
        <source>Viimeisin työaikaleimaus:</source>
        <translation>Latest work-time stamp:</translation>
    </message>
    <message>
        <source>Viesti:</source>
        <translation>Message:</translation>
    </message>
    <message>
        <source>Viimeisin kohdennus:</source>
        <translation>Latest allocation:</translation>
    </message>
    <message>
        <source>Aika:</source>
        <translation>Time:</translation>
    </message>
    <message>
        <source>Yhdistetään...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Yhdistetty </source>
        <translation>Connected </translation>
    </message>
    <message>
        <source>Ei yhteyttä</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>Ei verkkoyhteyttä</source>
        <translation>No network connection</translation>
    </message>
    <message>
        <source>Keskeytä</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Käyttöohjetta %1 ei voi avata.</source>
        <translation>Cannot open the user guide %1.</translation>
    </message>
    <message>
        <source>Ohjelma jatkaa toimintaansa ilmoitusalueella.</source>
        <translation>The program keeps running in the notification area.</translation>
    </message>
    <message>
        <source>Kohdennus lopetettu</source>
        <translation>Allocation ended</translation>
    </message>
    <message>
        <source>KOHDENNUS VALMIS: &apos;%1&apos;</source>
        <translation>ALLOCATION DONE: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Kohdennus</source>
        <translation>Allocation</translation>
    </message>
    <message>
        <source>&apos;%1&apos; ei ole kelvollinen desimaaliluku</source>
        <translation>&apos;%1&apos; is not a valid decimal number</translation>
    </message>
    <message>
        <source>Ei yhteyttä VILO palvelimeen. Yritä hetken kuluttua uudelleen.</source>
        <translation>No connection to the VILO server. Try again in a moment.</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen %1 (verkkovirhe: %2).</source>
        <translation>No connection to the server %1 (network error: %2).</translation>
    </message>
    <message>
        <source>Palvelinta ei löytynyt.</source>
        <translation>The server was not found.</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen %1.</source>
        <translation>No connection to the server %1.</translation>
    </message>
    <message>
        <source>Ei käyttöoikeutta.</source>
        <translation>Access denied.</translation>
    </message>
    <message>
        <source>Käyttäjätunnus tai salasana ei kelpaa.</source>
        <translation>The user name or password is not valid.</translation>
    </message>
    <message>
        <source>Yhteysvirhe.</source>
        <translation>Connection error.</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen %1 (etävirhe: %2).</source>
        <translation>No connection to the server %1 (remote error: %2).</translation>
    </message>
    <message>
        <source>Ei yhteyttä välityspalvelimeen.</source>
        <translation>No connection to the proxy server.</translation>
    </message>
    <message>
        <source>Käyttäjä käynnisti toisen istunnon. Ohjelma suljetaan.</source>
        <translation>The user started another session. The program closes.</translation>
    </message>
    <message>
        <source>VILO Työajanseuranta -palvelu on pysäytetty.</source>
        <translation>The VILO time-tracking service has been stopped.</translation>
    </message>
    <message>
        <source>SISÄÄN</source>
        <translation>IN</translation>
    </message>
    <message>
        <source>ULOS</source>
        <translation>OUT</translation>
    </message>
    <message>
        <source>Ei työaikaleimauksia</source>
        <translation>No work-time stamps</translation>
    </message>
    <message>
        <source>AUTOMAATTILEIMAUS </source>
        <translation>AUTOMATIC STAMP </translation>
    </message>
    <message>
        <source>&apos;%1&apos; ei ole kelvollinen kellonaika.</source>
        <translation>&apos;%1&apos; is not a valid time.</translation>
    </message>
    <message>
        <source>Paluuaika %1 on jo mennyt. Valitse tuleva paluuaika.</source>
        <translation>The return time %1 has already passed. Choose a return time ahead.</translation>
    </message>
    <message>
        <source>Liukuma</source>
        <translation>Flexitime</translation>
    </message>
    <message>
        <source>Jousto</source>
        <translation>Flex balance</translation>
    </message>
    <message>
        <source>Saldo</source>
        <translation>Balance</translation>
    </message>
    <message>
        <source>Tämän hetkinen %1si. Paina Päivitä päivittääksesi %1.</source>
        <translation>Your current %1. Press Refresh to update it.</translation>
    </message>
    <message>
        <source>Viesti</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Kirjoita viesti</source>
        <translation>Write a message</translation>
    </message>
    <message>
        <source>Lataus epäonnistui.</source>
        <translation>The download failed.</translation>
    </message>
    <message>
        <source>Lataus epäonnistui: päivityspalvelin lähetti verkkosivun eikä asennusohjelmaa. Mitään ei asennettu.</source>
        <translation>The download failed: the update server sent a web page, not an installer. Nothing was installed.</translation>
    </message>
    <message>
        <source>Ladatulla päivityksellä ei ole allekirjoitusta, joten sen aitoutta ei voi varmistaa. Päivitys poistettiin eikä sitä asennettu.</source>
        <translation>The downloaded update has no signature, so it cannot be verified as genuine. The update was deleted and not installed.</translation>
    </message>
    <message>
        <source>Ladatun päivityksen allekirjoitus ei täsmää: tiedosto on muuttunut tai jäänyt vajaaksi. Päivitys poistettiin eikä sitä asennettu.</source>
        <translation>The signature of the downloaded update does not match: the file has changed or is incomplete. The update was deleted and not installed.</translation>
    </message>
    <message>
        <source>Päivitystä ei voi tarkistaa, koska asetuksissa ei ole kelvollista päivitysten julkista avainta. Ota yhteys järjestelmän ylläpitoon.</source>
        <translation>The update cannot be verified because the settings have no valid public key for updates. Contact your system administrator.</translation>
    </message>
    <message>
        <source>Päivitys|Päivitys ladattavissa</source>
        <translation>Update|An update is available</translation>
    </message>
    <message>
        <source>Aiemmin ladattua päivitystä %1 ei voi poistaa.</source>
        <translation>Cannot delete the previously downloaded update %1.</translation>
    </message>
    <message>
        <source>Ladataan...</source>
        <translation>Downloading...</translation>
    </message>
    <message>
        <source>Päivitys ladattu. Ohjelma suljetaan.</source>
        <translation>Update downloaded. The program closes.</translation>
    </message>
    <message>
        <source>Päivityksen asennusohjelmaa ei voitu käynnistää. Ohjelmaa ei päivitetty.</source>
        <translation>The update installer could not be started. The program was not updated.</translation>
    </message>
</context>
<context>
    <name>TReminders</name>
    <message>
        <source>Olet ollut sisään leimattuna jo %1 h. Muista leimata ulos.</source>
        <translation>You have been stamped in for %1 h. Remember to stamp out.</translation>
    </message>
    <message>
        <source>Kello on %1 ja olet yhä sisään leimattuna. Muista leimata ulos.</source>
        <translation>It is %1 and you are still stamped in. Remember to stamp out.</translation>
    </message>
    <message>
        <source>Muistutus</source>
        <translation>Reminder</translation>
    </message>
</context>
<context>
    <name>TReportDlg</name>
    <message>
        <source>            edellistä päivää</source>
        <translation>            previous days</translation>
    </message>
    <message>
        <source>Raportointi</source>
        <translation>Reporting</translation>
    </message>
    <message>
        <source>Raportointiväli</source>
        <translation>Reporting period</translation>
    </message>
    <message>
        <source>Päiviä</source>
        <translation>Days</translation>
    </message>
    <message>
        <source>Kuukausi</source>
        <translation>Month</translation>
    </message>
    <message>
        <source>Päivämääräväli</source>
        <translation>Date range</translation>
    </message>
    <message>
        <source>Hae</source>
        <translation>Get</translation>
    </message>
    <message>
        <source>Sulje</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>TSalaryEventForm</name>
    <message>
        <source>Lisää palkkatapahtuma</source>
        <translation>Add salary event</translation>
    </message>
    <message>
        <source>Määrää %1 ei voitu tarkistaa.</source>
        <translation>The amount %1 could not be checked.</translation>
    </message>
</context>
<context>
    <name>TSalaryEventFrame</name>
    <message>
        <source>Valitse palkkalaji</source>
        <translation>Choose a salary type</translation>
    </message>
    <message>
        <source>Määrä</source>
        <translation>Amount</translation>
    </message>
    <message>
        <source>Kommentti</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Palkkalaji:</source>
        <translation>Salary type:</translation>
    </message>
    <message>
        <source>Määrä:</source>
        <translation>Amount:</translation>
    </message>
    <message>
        <source>Kommentti:</source>
        <translation>Comment:</translation>
    </message>
    <message>
        <source>Tallenna</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TSalaryEventsForm</name>
    <message>
        <source>Palkkatapahtumat</source>
        <translation>Salary events</translation>
    </message>
    <message>
        <source>Lisää palkkatapahtuma</source>
        <translation>Add salary event</translation>
    </message>
    <message>
        <source>Selite</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>Määrä</source>
        <translation>Amount</translation>
    </message>
    <message>
        <source>Palkkatapahtumat %1</source>
        <translation>Salary events %1</translation>
    </message>
</context>
<context>
    <name>TSelectCodeDlg</name>
    <message>
        <source>Valitse syykoodi</source>
        <translation>Choose a reason code</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TSelectSalaryDlg</name>
    <message>
        <source>Valitse palkkalaji</source>
        <translation>Choose a salary type</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TShiftsForm</name>
    <message>
        <source>Työvuorolista</source>
        <translation>Shift list</translation>
    </message>
    <message>
        <source>Alkaa:</source>
        <translation>Starts:</translation>
    </message>
    <message>
        <source>Viikko</source>
        <translation>Week</translation>
    </message>
</context>
<context>
    <name>TSplashScreenDlg</name>
    <message>
        <source>Tikla Etäleimaus</source>
        <translation>Tikla Time Clock</translation>
    </message>
    <message>
        <source>Yhdistetään...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Yhteys palvelimeen muodostetaan. Tämä voi kestää hetken.</source>
        <translation>Connecting to the server. This may take a moment.</translation>
    </message>
</context>
<context>
    <name>TTrayIcon</name>
    <message>
        <source>Leimaa sisään</source>
        <translation>Stamp in</translation>
    </message>
    <message>
        <source>Avaa Tikla</source>
        <translation>Open Tikla</translation>
    </message>
    <message>
        <source>Lopeta</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen</source>
        <translation>No connection to the server</translation>
    </message>
    <message>
        <source>Ulos leimattuna</source>
        <translation>Stamped out</translation>
    </message>
    <message>
        <source>Sisään leimattuna</source>
        <translation>Stamped in</translation>
    </message>
    <message>
        <source>Leimaa ulos</source>
        <translation>Stamp out</translation>
    </message>
</context>
</TS>
