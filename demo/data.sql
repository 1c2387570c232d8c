/* A few rows so that every tab shows something. */
insert into station values (1, 'ACCUEIL', '10.0.0.11');
insert into station values (2, 'COMPTA', '10.0.0.12');
insert into station values (3, 'ENTREPOT', '127.0.0.1');
insert into station values (4, 'DIRECTION', '10.0.0.14');
insert into securite values (1, 'mdupuis', 'Marie Dupuis');
insert into securite values (2, 'jmartin', 'Jean Martin');
insert into securite values (3, 'lbernard', 'Luc Bernard');
insert into ops7310 (todo, commande, application, id_station) values ('O', 'ListeForms', null, null);
insert into ops7310 (todo, commande, application, id_station) values ('O', 'TRActives', 'SUIVI', 2);
insert into ops7310 (todo, commande, application, id_station) values ('N', 'Close', 'SUIVI', 1);
insert into ops7310resultat (id_ops7310, id_station, application, coderesultat, texteresultat)
  values (1, 2, 'SUIVI', 0, 'FormPrincipale' || ascii_char(10) || 'FormClients' || ascii_char(10) || 'FormFactures');
insert into ops7310resultat (id_ops7310, id_station, application, coderesultat, texteresultat)
  values (1, 3, 'STOCK', 0, 'FormPrincipale' || ascii_char(10) || 'FormInventaire');
insert into ops7310resultat (id_ops7310, id_station, application, coderesultat, texteresultat)
  values (2, 2, 'SUIVI', 0, 'Transaction 1842 depuis 10:02');
commit;
